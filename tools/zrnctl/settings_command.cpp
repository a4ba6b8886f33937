// zrnctl settings show [BLOCK] | settings flag NAME on|off: the settings store as the module
// left it, and the administrator's switch for the configuration manager.
#include "src/outside/settings_interface.h"
#include "tools/zrnctl/command.h"
#include "tools/zrnctl/errors.h"
#include "tools/zrnctl/settings_view.h"
#include "tools/zrnctl/text.h"
#include "zrn/return_codes.h"

namespace zrnctl {
namespace {

using web::json::value;
namespace names = Settings::names;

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
    blocks[i] = item;
  }
  out.line("path mappings:");
  value mappings = value::object();
  for (const auto& mapping : settings.path_mappings()) {
    out.line("  " + std::to_string(mapping.category) + "  " + (mapping.path.empty() ? "(default)" : mapping.path));
    mappings[std::to_string(mapping.category)] = value::string(mapping.path);
  }
  const bool key = settings.has_public_key();
  out.line(std::string("public key: ") + (key ? "stored" : "none"));
  value numbers = value::object();
  for (const char16_t* wide_name : {names::polling_interval, names::override_polling_interval}) {
    const std::string name = to_utf8(wide_name);
    std::optional<int> number = settings.module_number(wide_name);
    out.line(to_utf8(names::module_values) + "\\" + name + ": " + (number ? std::to_string(*number) + " ms" : "none"));
    numbers[name] = number ? value::number(*number) : value::null();
  }
  const std::optional<bool> flag = settings.module_feature_flag();
  out.line("feature flag " + to_utf8(names::feature_flag) + ": " + (!flag ? "unset" : *flag ? "on" : "off"));

  value& f = out.fields();
  f["settings_store"] = value::string(settings.database_path());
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
    if (store.block_name != wanted && store.url != wanted) continue;
    const stored_block block = settings.read_block(store.block_name);
    out.line("block " + store.block_name + " (" + store.url + ")");
    out.line("document: " + block.document);
    out.line("signature: " + (block.signature.empty() ? std::string("none") : block.signature));
    value& f = out.fields();
    f["block"] = value::string(store.block_name);
    f["url"] = value::string(store.url);
    try {
      f["document"] = value::parse(block.document);
    } catch (const std::exception&) {
      f["document"] = value::string(block.document);
    }
    f["signature"] = value::string(block.signature);
    return out.finish(0);
  }
  throw usage_error("no stored block or store URL is '" + wanted + "'; 'zrnctl settings show' lists them");
}

}  // namespace

void add_settings_commands(CLI::App& app, cli_state& state) {
  auto* settings = app.add_subcommand("settings", "Inspect the settings store or switch a feature flag");
  settings->require_subcommand(1);
  settings->footer("Examples:\n  zrnctl settings show\n  zrnctl settings flag configManagerEnabled on");

  auto* show = settings->add_subcommand("show", "List the blocks, path mappings and values, or show one block");
  auto block = std::make_shared<std::string>();
  show->add_option("BLOCK", *block, "a block name or a stored store's URL");
  show->footer("Examples:\n  zrnctl settings show\n  zrnctl settings show https://a.example.org:443");
  show->callback([&state, block] {
    run_command(state, "settings show", [&](report& out) {
      const settings_view view = settings_view::open();
      return block->empty() ? show_all(out, view) : show_block(out, view, *block);
    });
  });

  auto* flag = settings->add_subcommand("flag", "Turn a feature flag on or off");
  auto name = std::make_shared<std::string>();
  auto setting = std::make_shared<std::string>();
  flag->add_option("NAME", *name, "the flag; the configuration manager's is configManagerEnabled")->required();
  flag->add_option("STATE", *setting, "on or off")->required()->check(CLI::IsMember({"on", "off"}));
  flag->footer("Example:\n  zrnctl settings flag configManagerEnabled on");
  flag->callback([&state, name, setting] {
    run_command(state, "settings flag", [&](report& out) {
      const settings_view view = settings_view::open();
      const int code = view.set_feature_flag(*name, *setting == "on");
      out.fields()["flag"] = web::json::value::string(*name);
      out.fields()["enabled"] = web::json::value::boolean(*setting == "on");
      out.line(code == 0 ? *name + " is " + *setting : "the settings store refused to set " + *name);
      return out.finish(code == 0 ? 0 : ZRNConfigManager::codes::bad_argument);
    });
  });
}

}  // namespace zrnctl
