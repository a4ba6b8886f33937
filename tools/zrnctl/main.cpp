// zrnctl: the configuration manager for its administrators and support engineers. Every
// command goes through the module's exported functions and the settings store's library,
// exactly as the client application does, and exits with the module's code.
#include <CLI/CLI.hpp>

#include <cstring>
#include <iostream>

#include "tools/zrnctl/command.h"
#include "tools/zrnctl/errors.h"

namespace {

// The part of the command line that was understood, for pointing at the right --help.
std::string command_path(const CLI::App& app) {
  std::string path = "zrnctl";
  const CLI::App* at = &app;
  while (at && !at->get_subcommands().empty()) {
    at = at->get_subcommands().front();
    path += " " + at->get_name();
  }
  return path;
}

int usage_failure(bool json, const std::string& message) {
  std::cerr << "zrnctl: " << message << '\n';
  if (json) {
    web::json::value document = web::json::value::object();
    document["code"] = web::json::value::number(zrnctl::usage_status);
    document["error"] = web::json::value::string(message);
    std::cout << document.serialize() << '\n';
  }
  return zrnctl::usage_status;
}

}  // namespace

int main(int argc, char** argv) {
  zrnctl::cli_state state;
  // Known before parsing, so that a command line that does not parse still answers a
  // script with a document.
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--json") == 0) state.json = true;

  CLI::App app{"zrnctl: see and drive the configuration manager of this machine's client", "zrnctl"};
  app.require_subcommand(1);
  app.fallthrough();
  app.add_flag("--json", state.json, "print one JSON document for scripts instead of text");
  app.footer(
      "The exit status is the module's code (0 success, 8 feature disabled, ...); 2 is bad usage.\n"
      "Environment: HLV_SETTINGS_STORE (settings database), HLV_PRODUCTION_URL, HLV_STAGING_URL,\n"
      "HLV_MACHINE_REGISTRY (staging switch), HLV_TRACE=level=N,flags=N,file=PATH, SSL_CERT_FILE.\n\n"
      "Examples:\n  zrnctl discover ada@example.org\n  zrnctl bootstrap --email ada@example.org\n  zrnctl status\n"
      "  zrnctl <command> --help");
  zrnctl::add_discover_command(app, state);
  zrnctl::add_bootstrap_command(app, state);
  zrnctl::add_sync_command(app, state);
  zrnctl::add_status_command(app, state);
  zrnctl::add_interval_command(app, state);
  zrnctl::add_watch_command(app, state);
  zrnctl::add_settings_commands(app, state);
  zrnctl::add_trace_command(app, state);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // CLI11 reports a mistyped command as a missing one; name what was typed instead.
    const std::vector<std::string> extra = app.remaining();
    const CLI::App* at = &app;
    while (!at->get_subcommands().empty()) at = at->get_subcommands().front();
    if (!extra.empty() && at->get_subcommands({}).size() > 0 && extra.front().rfind("-", 0) != 0)
      return usage_failure(state.json, "'" + extra.front() + "' is not a command; see '" + command_path(app) + " --help'");
    return usage_failure(state.json, std::string(e.what()) + "; see '" + command_path(app) + " --help'");
  } catch (const std::exception& e) {
    return usage_failure(state.json, std::string("unexpected failure: ") + e.what());
  } catch (...) {
    return usage_failure(state.json, "unexpected failure");
  }
  return state.status;
}
