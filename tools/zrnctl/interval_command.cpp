// zrnctl interval [--override MS | --remove]: the effective polling interval, and the
// override that replaces the service's value until it is removed.
#include <climits>

#include "tools/zrnctl/command.h"
#include "tools/zrnctl/settings_view.h"
#include "zrn/config_manager.h"

namespace zrnctl {
namespace {

int change_interval(report& out, const std::optional<long>& override_ms, bool remove) {
  settings_view::open();
  int code = 0;
  if (override_ms) {
    code = HlvOverridePollingInterval(*override_ms);
    out.line(code == 0 ? "override set to " + duration_text(*override_ms) : "the settings store refused the override");
  } else if (remove) {
    code = HlvRemoveOverridePollingInterval();
    out.line(code == 0 ? "override removed" : "no override was removed (none was set, or the store refused)");
  }
  int interval = 0;
  const int read = HlvGetPollingInterval(&interval);
  out.fields()["polling_interval_ms"] = read == 0 ? web::json::value::number(interval) : web::json::value::null();
  out.line("polling interval: " + (read == 0 ? duration_text(interval) : std::string("none yet")) +
           (read == 0 && interval == 0 ? " (periodic synchronisation off)" : ""));
  // Showing the interval alone is a read: report its code only when something was changed.
  return out.finish(override_ms || remove ? code : 0);
}

}  // namespace

void add_interval_command(CLI::App& app, cli_state& state) {
  auto* command = app.add_subcommand("interval", "Show the polling interval, or set or remove its override");
  auto override_ms = std::make_shared<long>(0);
  auto remove = std::make_shared<bool>(false);
  auto* set = command->add_option("--override", *override_ms, "milliseconds between synchronisations; 0 turns them off")
                  ->check(CLI::Range(0L, static_cast<long>(INT_MAX)));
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
