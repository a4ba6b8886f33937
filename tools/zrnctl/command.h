// What every command shares: the global options, the exit status it leaves, and the way a
// command's failures become one line and a status.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <set>
#include <string>

#include "tools/zrnctl/report.h"
#include "zrn/wide_text.h"

namespace zrnctl {

struct cli_state {
  bool json = false;
  std::string settings_store;     // --settings-store: in place of HLV_SETTINGS_STORE
  double timeout = 0;             // --timeout, seconds (0: not given): the deadline of each request
  int status = 0;
};

// Runs `body` with a report named after `command`, once the global options are in force;
// its result becomes state.status. A usage_error ends it with status 2, a command_failure
// with its status, a missing part or an unexpected failure with 1, each as one line.
void run_command(cli_state& state, const std::string& command, const std::function<int(report&)>& body);

// Discovers the stores of `email` into `stores`, saying on stderr why it failed and giving
// the hint for the real cause; the exit status it calls for (3 when the service could not be
// reached, though the module says 4 then).
int discover(report& out, const std::string& email, std::set<ZRNConfigManager::wide_string>& stores);

// "zrnctl 1.0.0"; and printing it, as a line or (json) as the document of the "version" command.
std::string version_line();
int print_version(bool json);

// One function per command group; each adds its subcommand(s) to `app`.
void add_discover_command(CLI::App& app, cli_state& state);
void add_bootstrap_command(CLI::App& app, cli_state& state);
void add_sync_command(CLI::App& app, cli_state& state);
void add_status_command(CLI::App& app, cli_state& state);
void add_interval_command(CLI::App& app, cli_state& state);
void add_watch_command(CLI::App& app, cli_state& state);
void add_settings_commands(CLI::App& app, cli_state& state);
void add_trace_command(CLI::App& app, cli_state& state);
void add_help_command(CLI::App& app, cli_state& state);
void add_version_command(CLI::App& app, cli_state& state);

}  // namespace zrnctl
