// zrnctl interval [--override MS | --remove]: the effective polling interval, and the
// override that replaces the service's value until it is removed.
#include <climits>

#include "src/outside/settings_interface.h"
#include "tools/zrnctl/command.h"
#include "tools/zrnctl/inputs.h"
#include "tools/zrnctl/settings_view.h"
#include "zrn/config_manager.h"
#include "zrn/return_codes.h"

namespace zrnctl {
namespace {

// The processor looks once a minute: a shorter interval still waits for the next look.
constexpr long tick_ms = 60000;

void say_interval(report& out) {
  int interval = 0;
  const int read = HlvGetPollingInterval(&interval);
  out.fields()["polling_interval_ms"] = read == 0 ? web::json::value::number(interval) : web::json::value::null();
  out.line("polling interval: " + (read == 0 ? duration_text(interval) : std::string("none yet")) +
           (read == 0 && interval == 0 ? " (periodic synchronisation off)" : ""));
}

int show_interval(report& out) {
  // Showing the interval is a read: it never creates the store.
  if (!settings_view::open_existing()) {
    out.fields()["polling_interval_ms"] = web::json::value::null();
    out.line("polling interval: none yet (no settings store at " + settings_view::path() + ")");
    return out.finish(0);
  }
  say_interval(out);
  return out.finish(0);
}

int change_interval(report& out, const std::optional<long>& override_ms, bool remove) {
  if (!override_ms && !remove) return show_interval(out);
  const settings_view settings = settings_view::open();
  int code = 0;
  if (override_ms) {
    if (*override_ms > 0 && *override_ms < tick_ms)
      out.warn("the polling processor looks once a minute, so an interval of " + duration_text(*override_ms) +
               " synchronises at most once a minute");
    code = HlvOverridePollingInterval(*override_ms);
    if (code == 0) out.line("override set to " + duration_text(*override_ms));
    else out.problem("the settings store refused the override");
  } else if (!settings.module_number(Settings::names::override_polling_interval)) {
    out.line("no override is set; nothing to remove");
    out.fields()["removed"] = web::json::value::boolean(false);
  } else {
    code = HlvRemoveOverridePollingInterval();
    if (code == 0) out.line("override removed");
    else out.problem("the settings store refused to remove the override");
    out.fields()["removed"] = web::json::value::boolean(code == 0);
  }
  say_interval(out);
  if (code == 0) return out.finish(0);
  // The module answers 1 for any refusal; the value is in range and an override to remove
  // exists, so here that is the settings store refusing the write.
  const std::string problem = settings_view::write_problem();
  if (!problem.empty()) out.problem(problem);
  out.hint("make the settings store writable for this user, or name another with --settings-store");
  return out.finish(ZRNConfigManager::codes::settings_not_writable);
}

}  // namespace

void add_interval_command(CLI::App& app, cli_state& state) {
  auto* command = app.add_subcommand("interval", "Show the polling interval, or set or remove its override");
  auto override_ms = std::make_shared<long>(0);
  auto remove = std::make_shared<bool>(false);
  auto* set = command->add_option("--override", *override_ms, "whole milliseconds between synchronisations, 0 to 2147483647; 0 turns them off")
                  ->check(milliseconds(INT_MAX));
  auto* unset = command->add_flag("--remove", *remove, "go back to the interval the service set");
  set->excludes(unset);
  command->footer("Examples:\n  zrnctl interval\n  zrnctl interval --override 60000\n  zrnctl interval --remove");
  command->callback([&state, override_ms, remove, set] {
    run_command(state, "interval", [&](report& out) {
      return change_interval(out, set->count() ? std::optional<long>(*override_ms) : std::nullopt, *remove);
    });
  });
}

}  // namespace zrnctl
