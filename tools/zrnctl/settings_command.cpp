// zrnctl settings show [BLOCK] | settings flag NAME on|off: the settings store as the module
// left it, and the administrator's switch for the configuration manager.
#include "src/outside/settings_interface.h"
#include "tools/zrnctl/command.h"
#include "tools/zrnctl/errors.h"
#include "tools/zrnctl/settings_view.h"
#include "tools/zrnctl/suggestion.h"
#include "tools/zrnctl/text.h"
#include "zrn/return_codes.h"

namespace zrnctl {
namespace {

using web::json::value;
namespace names = Settings::names;

// The flags the module reads; a flag of another name would be stored and never looked at.
const std::vector<std::string> module_flags = {to_utf8(names::feature_flag)};

// Serves as a CLI11 validator, where an empty result accepts the argument and any other text is
// the error shown. It runs during parsing, so the flag command's callback only ever receives a
// name from module_flags.
std::string check_flag_name(const std::string& name) {
  for (const auto& known : module_flags)
    if (name == known) return {};
  std::string known_names;
  for (const auto& known : module_flags) known_names += (known_names.empty() ? "" : ", ") + known;
  return "'" + shown(name) + "' is not a flag the module reads" + did_you_mean(name, module_flags) + "; it reads " +
         known_names;
}

// Writes the same field names as show_all, with empty, false or null values, so a reader of the
// JSON needs no special case for a store that does not exist. A requested block cannot be found in
// that state, so it is refused before anything is printed.
int show_nothing_stored(report& out, const std::string& block) {
  if (!block.empty())
    throw usage_error("no stored block or store URL is '" + shown(block) + "': the settings store " +
                      settings_view::path() + " does not exist yet");
  out.line("settings store: " + settings_view::path() + " (not created yet: nothing is stored)");
  value& f = out.fields();
  f["settings_store"] = value::string(settings_view::path());
  f["settings_store_exists"] = value::boolean(false);
  f["blocks"] = value::array();
  f["path_mappings"] = value::object();
  f["public_key"] = value::boolean(false);
  f["values"] = value::object();
  f["feature_flag"] = value::null();
  return out.finish(0);
}

// Prints each part as it is read and builds the matching JSON value alongside, then assigns the
// fields together at the end. A new field belongs in show_nothing_stored too, or the two answers
// stop having the same shape.
int show_all(report& out, const settings_view& settings) {
  out.line("settings store: " + settings.database_path());
  const std::vector<stored_store> stores = settings.stores();
  out.line("blocks under " + to_utf8(names::store_block_list) + " (" + std::to_string(stores.size()) + "):");
  value blocks = value::array();
  for (std::size_t i = 0; i < stores.size(); ++i) {
    out.line("  " + stores[i].block_name + "  " + stores[i].url +
             (stores[i].claims_app_settings ? "  useForAppConfig" : ""));
    value item = value::object();
    item["block"] = value::string(stores[i].block_name);
    item["url"] = value::string(stores[i].url);
    item["claims_app_settings"] = value::boolean(stores[i].claims_app_settings);
    // Assigning one past the end grows a cpprest array, so indexes must be filled in order from 0
    // to avoid null gaps.
    blocks[i] = item;
  }
  out.line("path mappings:");
  value mappings = value::object();
  for (const auto& mapping : settings.path_mappings()) {
    // An unmapped category has an empty path: the text shows "(default)", while the JSON keeps the
    // empty string.
    out.line("  " + std::to_string(mapping.category) + "  " + (mapping.path.empty() ? "(default)" : mapping.path));
    mappings[std::to_string(mapping.category)] = value::string(mapping.path);
  }
  const bool key = settings.has_public_key();
  out.line(std::string("public key: ") + (key ? "stored" : "none"));
  value numbers = value::object();
  for (const char16_t* wide_name : {names::polling_interval, names::override_polling_interval}) {
    const std::string name = to_utf8(wide_name);
    // A value that cannot be read becomes "none" and null, never 0, which would look like a stored
    // number.
    std::optional<int> number = settings.module_number(wide_name);
    out.line(to_utf8(names::module_values) + "\\" + name + ": " + (number ? std::to_string(*number) + " ms" : "none"));
    numbers[name] = number ? value::number(*number) : value::null();
  }
  const std::optional<bool> flag = settings.module_feature_flag();
  // Presence is tested before the value is dereferenced, which gives three answers: unset, on and
  // off.
  out.line("feature flag " + to_utf8(names::feature_flag) + ": " + (!flag ? "unset" : *flag ? "on" : "off"));

  value& f = out.fields();
  f["settings_store"] = value::string(settings.database_path());
  f["settings_store_exists"] = value::boolean(true);
  f["blocks"] = blocks;
  f["path_mappings"] = mappings;
  f["public_key"] = value::boolean(key);
  f["values"] = numbers;
  f["feature_flag"] = flag ? value::boolean(*flag) : value::null();
  return out.finish(0);
}

// BLOCK may be a block name or the store URL it names.
int show_block(report& out, const settings_view& settings, const std::string& wanted) {
  for (const auto& store : settings.stores()) {
    // The wanted text is never empty here, because the callback sends an empty BLOCK to show_all.
    // That matters because a block whose name does not decode has an empty URL, which an empty
    // argument would match.
    if (store.block_name != wanted && store.url != wanted) continue;
    // Read before the first line is printed, so a block that cannot be read raises its usage_error
    // without leaving half an answer.
    const stored_block block = settings.read_block(store.block_name);
    out.line("block " + store.block_name + " (" + store.url + ")");
    out.line("document: " + block.document);
    out.line("signature: " + (block.signature.empty() ? std::string("none") : block.signature));
    value& f = out.fields();
    f["block"] = value::string(store.block_name);
    f["url"] = value::string(store.url);
    // A document that parses is nested as JSON, so {"a":1} becomes an object with a member; text
    // that does not parse, such as {"a":, is kept whole as a string so the administrator can still
    // see it.
    try {
      f["document"] = value::parse(block.document);
    } catch (const std::exception&) {
      f["document"] = value::string(block.document);
    }
    f["signature"] = value::string(block.signature);
    return out.finish(0);
  }
  // Reached only when the loop found no match, since a match returns from inside it.
  throw usage_error("no stored block or store URL is '" + shown(wanted) + "'; 'zrnctl settings show' lists them");
}

}  // namespace

void add_settings_commands(CLI::App& app, cli_state& state) {
  auto* settings = app.add_subcommand("settings", "Inspect the settings store or switch a feature flag");
  settings->require_subcommand(1);
  settings->footer("Examples:\n  zrnctl settings show\n  zrnctl settings flag configManagerEnabled on");

  auto* show = settings->add_subcommand("show", "List the blocks, path mappings and values, or show one block");
  // CLI11 writes the argument into this string while parsing, after this function has returned.
  // The callback therefore holds a copy of the shared pointer, which keeps the string alive; a
  // local string captured by reference would dangle.
  auto block = std::make_shared<std::string>();
  show->add_option("BLOCK", *block, "a block name or a stored store's URL");
  show->footer("Examples:\n  zrnctl settings show\n  zrnctl settings show https://a.example.org:443");
  show->callback([&state, block] {
    run_command(state, "settings show", [&](report& out) {
      // Opens for reading only, so looking at the settings neither creates a store nor needs write
      // permission.
      const std::optional<settings_view> view = settings_view::open_existing();
      if (!view) return show_nothing_stored(out, *block);
      return block->empty() ? show_all(out, *view) : show_block(out, *view, *block);
    });
  });

  auto* flag = settings->add_subcommand("flag", "Turn a feature flag on or off");
  auto name = std::make_shared<std::string>();
  auto setting = std::make_shared<std::string>();
  flag->add_option("NAME", *name, "the flag: configManagerEnabled, the configuration manager's")
      ->required()
      ->check(CLI::Validator(check_flag_name, "NAME", "feature flag"));
  flag->add_option("STATE", *setting, "on or off")->required()->check(CLI::IsMember({"on", "off"}));
  flag->footer("Example:\n  zrnctl settings flag configManagerEnabled on");
  flag->callback([&state, name, setting] {
    run_command(state, "settings flag", [&](report& out) {
      // Unlike "show", this creates the store when there is none, so a flag can be set before the
      // module has stored anything.
      const settings_view view = settings_view::open();
      const int code = view.set_feature_flag(*name, *setting == "on");
      // Both fields carry what was asked for and are filled before the result is examined; the
      // exit code tells whether the write succeeded.
      out.fields()["flag"] = web::json::value::string(*name);
      out.fields()["enabled"] = web::json::value::boolean(*setting == "on");
      // The comma operator prints the line first and then returns the value of finish(0).
      if (code == 0) return out.line(*name + " is " + *setting), out.finish(0);
      // The cause is looked up only after a refusal, by testing the permissions of the file and
      // its folder. It may find none, in which case the message ends after the flag's name.
      const std::string problem = settings_view::write_problem();
      out.problem("the settings store refused to set " + *name + (problem.empty() ? "" : ": " + problem));
      out.hint("make the settings store writable for this user, or name another with --settings-store");
      // Every refusal ends in this one exit code; the settings store's own code is not passed on.
      return out.finish(ZRNConfigManager::codes::settings_not_writable);
    });
  });
}

}  // namespace zrnctl
