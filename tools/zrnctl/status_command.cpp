// zrnctl status: everything that decides what the module does next, in one view.
#include "src/outside/settings_interface.h"
#include "tools/zrnctl/command.h"
#include "tools/zrnctl/interval_origin.h"
#include "tools/zrnctl/schedule_view.h"
#include "tools/zrnctl/settings_view.h"
#include "tools/zrnctl/staging_switch.h"
#include "tools/zrnctl/text.h"
#include "zrn/config_manager.h"

namespace zrnctl {
namespace {

using web::json::value;

// Absence becomes null, so a reader of the JSON can tell it from a stored 0.
value optional_number(const std::optional<int>& number) {
  return number ? value::number(*number) : value::null();
}

std::string optional_duration(const std::optional<int>& number) {
  return number ? duration_text(*number) : "none";
}

// What the module tells the client while stores conflict over the app settings. Asked only
// then: with one claimant the question also applies its settings again, and a look changes
// nothing.
std::string conflict_message() {
  // The lengths passed below are the array sizes in characters, not bytes, and must change
  // together with them. Zeroed buffers read as empty text if the call writes nothing.
  zrn_wchar url[2048] = {}, message[1024] = {};
  // Any other code gives an empty message, including when the conflict was settled after the
  // stores were read. The URL is required by the call but not used.
  if (HlvGetStoreURL(url, 2048, message, 1024) != ZRNConfigManager::codes::several_claimants) return {};
  return to_utf8(message);
}

// The claimant's settings are applied when the app settings mapping names its block.
bool is_applied(const std::vector<path_mapping>& mappings, const stored_store& store) {
  // The first entry of category 2 decides, so later ones are not examined. An empty path cannot
  // contain the block name and so counts as not applied.
  for (const auto& mapping : mappings)
    if (mapping.category == 2) return mapping.path.find(store.block_name) != std::string::npos;
  return false;
}

// Gathers everything first, then prints the text, then fills the JSON from the same variables, so
// both outputs describe the same readings. Without a store the variables keep their initial values
// and the command still gives a full answer.
int show_status(report& out) {
  // Only an existing store is opened: a look at the state never creates one.
  const std::optional<settings_view> settings = settings_view::open_existing();
  std::vector<stored_store> stores;
  std::vector<path_mapping> mappings;
  std::optional<bool> flag;
  std::optional<int> service_interval, override_interval;
  zrn_wchar last_sync[64] = {};
  bool synced = false, have_interval = false;
  int interval = 0;
  std::optional<schedule_view> schedule;
  // The module's own functions are called only inside this branch as well, so without a store the
  // module is not asked about syncs or intervals, and those read as "never" and "none".
  if (settings) {
    stores = settings->stores();
    mappings = settings->path_mappings();
    flag = settings->module_feature_flag();
    service_interval = settings->module_number(Settings::names::polling_interval);
    override_interval = settings->module_number(Settings::names::override_polling_interval);
    // Both conditions are needed: the call may succeed and still leave an empty text, which counts
    // as never synchronised.
    synced = HlvGetLastSync(last_sync, 64) == 0 && last_sync[0] != 0;
    // This is the interval the module reports, while the two numbers read above are the stored
    // values it is shown beside.
    have_interval = HlvGetPollingInterval(&interval) == 0;
    schedule = schedule_view::read(*settings);
  }
  const std::string last_sync_text = synced ? to_utf8(last_sync) : std::string();
  const staging_switch staging = read_staging_switch();
  // Taken from the static lookup and not from the view, because the location is shown even when no
  // store exists.
  const std::string path = settings_view::path();

  out.line("settings store:   " + path + (settings ? "" : " (not created yet: nothing is stored)"));
  // What stands in the way of the commands that write, seen before one of them fails.
  const std::string write_problem = settings ? settings_view::write_problem() : std::string();
  if (!write_problem.empty()) out.line("                  read-only here: " + write_problem);
  // The empty case covers both a store that does not exist and a flag that cannot be read. It must
  // be tested first, as dereferencing an empty optional is undefined.
  const char* flag_state = !flag ? "unreadable (off)" : *flag ? "on" : "off";
  out.line("feature flag:     " + to_utf8(Settings::names::feature_flag) + " " + flag_state);
  out.line(std::string("staging switch:   ") + (staging.on ? "on" : "off") + " (" + staging.file + ")");
  out.line("stores (" + std::to_string(stores.size()) + "):");
  value list = value::array();
  // Points into the stores vector, which must therefore not grow or be reordered until the last
  // use of the claimants below.
  std::vector<const stored_store*> claimants;
  for (std::size_t i = 0; i < stores.size(); ++i) {
    const stored_store& store = stores[i];
    if (store.claims_app_settings) claimants.push_back(&store);
    out.line("  " + store.url + (store.claims_app_settings ? "  claims app settings" : ""));
    value item = value::object();
    item["url"] = value::string(store.url);
    item["block"] = value::string(store.block_name);
    item["claims_app_settings"] = value::boolean(store.claims_app_settings);
    list[i] = item;
  }

  value app_settings = value::object();
  // The number of claimants picks the state: none gives "defaults", one gives "applied" or
  // "claimed", and two or more give "conflict". Only the last branch asks the module for its
  // message.
  if (claimants.empty()) {
    out.line("app settings:     defaults (no stored store claims them)");
    app_settings["state"] = value::string("defaults");
  } else if (claimants.size() == 1) {
    // A claim alone is not enough: the claimant's block may not be in the path mapping yet, and
    // then the state is "claimed".
    const bool applied = is_applied(mappings, *claimants[0]);
    out.line("app settings:     from " + claimants[0]->url + (applied ? "" : " (claimed, not applied yet)"));
    app_settings["state"] = value::string(applied ? "applied" : "claimed");
    app_settings["store"] = value::string(claimants[0]->url);
  } else {
    std::string names;
    value urls = value::array();
    for (std::size_t i = 0; i < claimants.size(); ++i) {
      // The separator goes before each URL but the first, so two claimants read as "first,
      // second".
      names += (i == 0 ? "" : ", ") + claimants[i]->url;
      urls[i] = value::string(claimants[i]->url);
    }
    out.line("app settings:     conflict: " + std::to_string(claimants.size()) + " stores claim them (" + names +
             "), so the client uses its defaults");
    app_settings["state"] = value::string("conflict");
    app_settings["stores"] = urls;
    const std::string message = conflict_message();
    if (!message.empty()) out.line("                  the module says: " + message);
    // The field is present in every conflict and is null when the module gave no text.
    app_settings["message"] = message.empty() ? value::null() : value::string(message);
  }
  out.line("last sync:        " + (synced ? sync_time_text(last_sync_text) : std::string("never")));
  // Shows the interval in force first and the stored values behind it in brackets, so a service
  // value hidden by an override stays visible.
  out.line("polling interval: " + (have_interval ? duration_text(interval) : std::string("none")) +
           " (service: " + optional_duration(service_interval) + ", override: " + optional_duration(override_interval) +
           ")");
  // Worked out from the stored values and the stores already read, without another look at the
  // store. An empty explanation drops the text line, but the JSON field is still written.
  const interval_origin origin = origin_of_interval(service_interval, override_interval, stores);
  if (!origin.text().empty()) out.line("interval from:    " + origin.text());
  // Present exactly when the store was opened; otherwise these lines are left out and the JSON has
  // a null schedule.
  if (schedule) {
    out.line("sync spread:      " + schedule->spread_text());
    out.line("failed syncs:     " + schedule->failures_text());
    out.line("next attempt:     " + schedule->next_attempt_text());
    out.line("next periodic:    " + schedule->decision_text());
  }

  value& f = out.fields();
  f["settings_store"] = value::string(path);
  f["settings_store_exists"] = value::boolean(settings.has_value());
  // Has three answers: true, false, and null when there is no store to judge.
  f["settings_store_writable"] = settings ? value::boolean(write_problem.empty()) : value::null();
  f["feature_flag"] = flag ? value::boolean(*flag) : value::null();
  f["staging"] = value::object();
  f["staging"]["on"] = value::boolean(staging.on);
  f["staging"]["file"] = value::string(staging.file);
  f["stores"] = list;
  f["app_settings"] = app_settings;
  f["last_sync"] = synced ? value::string(sync_time_rfc3339(last_sync_text)) : value::null();
  f["polling_interval_ms"] = have_interval ? value::number(interval) : value::null();
  f["service_interval_ms"] = optional_number(service_interval);
  f["override_interval_ms"] = optional_number(override_interval);
  f["interval_from"] = origin.json();
  f["schedule"] = schedule ? schedule->json() : value::null();
  // The exit code reports that the status could be shown, not that all is well: a conflict or a
  // store that does not exist also ends in success.
  return out.finish(ZRNConfigManager::codes::success);
}

}  // namespace

void add_status_command(CLI::App& app, cli_state& state) {
  auto* command = app.add_subcommand(
      "status", "Show the stored stores, the app settings, the last sync, the polling interval and its schedule");
  command->footer(
      "The polling interval in force is the override while one is set, else the one the last\n"
      "store fetched set: 6 h for a store that claims the app settings, 24 h for any other, so\n"
      "an e-mail bootstrap or a sync leaves the interval of its last store. 'interval from'\n"
      "says which kind of store set it and which stored stores are of that kind.\n\n"
      "Examples:\n  zrnctl status\n  zrnctl status --json");
  // The state is captured by reference and used when the arguments are parsed, so it must outlive
  // this function and the parsing.
  command->callback([&state] { run_command(state, "status", show_status); });
}

}  // namespace zrnctl
