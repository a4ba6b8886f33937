// zrnctl: the configuration manager for its administrators and support engineers. Every
// command goes through the module's exported functions and the settings store's library,
// exactly as the client application does, and exits with the module's code.
#include <CLI/CLI.hpp>

#include <climits>
#include <cstring>
#include <iostream>

#include "tools/zrnctl/command.h"
#include "tools/zrnctl/errors.h"
#include "tools/zrnctl/suggestion.h"
#include "tools/zrnctl/text.h"

namespace {

// The part of the command line that was understood ("settings flag"), for pointing at the
// right --help and naming the command in a document.
std::string command_path(const CLI::App& app) {
  std::string path;
  const CLI::App* at = &app;
  while (at && !at->get_subcommands().empty()) {
    at = at->get_subcommands().front();
    path += (path.empty() ? "" : " ") + at->get_name();
  }
  return path;
}

std::vector<std::string> subcommand_names(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::App* sub : app.get_subcommands(std::function<bool(const CLI::App*)>{})) names.push_back(sub->get_name());
  return names;
}

// CLI11's messages quote what was typed; each word of it is shown as one line can hold it.
std::string shown_words(const std::string& message) {
  std::string result, word;
  for (std::size_t i = 0; i <= message.size(); ++i) {
    if (i < message.size() && message[i] != ' ') {
      word += message[i];
      continue;
    }
    result += (result.empty() ? "" : " ") + zrnctl::shown(word);
    word.clear();
  }
  return result;
}

int failure(bool json, const std::string& command, int status, const std::string& message) {
  zrnctl::report out(json, command);
  return out.fail(status, message);
}

std::string check_settings_store_path(const std::string& path) {
  if (path.empty()) return "the settings store path is empty";
  if (path.size() >= PATH_MAX) return "the settings store path is longer than " + std::to_string(PATH_MAX - 1) + " bytes";
  return {};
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
  app.set_version_flag("--version", zrnctl::version_line(), "print zrnctl's version and exit");
  app.add_flag("--json", state.json, "print one JSON document for scripts instead of text");
  app.add_option("--settings-store", state.settings_store, "the settings database (default: $HLV_SETTINGS_STORE)")
      ->type_name("PATH")
      ->check(CLI::Validator(check_settings_store_path, "PATH", "settings store path"));
  app.add_option("--timeout", state.timeout,
                 "the longest each request to the service may take, connection included (default: "
                 "$HLV_REQUEST_TIMEOUT_MS, else 30 s)")
      ->type_name("SECONDS")
      ->check(CLI::Range(0.001, 86400.0));
  app.footer(
      "Exit status: 0 success; 2 the command line is wrong; otherwise the module's code of what\n"
      "failed: 1 failure (also a settings store zrnctl cannot use), 3 no answer from the service,\n"
      "4 no stores found, 8 feature disabled, 10 no store claims the app settings, 12 more than\n"
      "one does, 14 public key unavailable, 15 signature not valid, 18 no signature, 19 outside\n"
      "the validity window, 20 the settings store could not be written (nothing was changed);\n"
      "130 watch stopped by Ctrl-C, 143 by SIGTERM.\n"
      "Results go to stdout, failures and hints to stderr.\n"
      "Environment: HLV_SETTINGS_STORE (settings database), HLV_PRODUCTION_URL, HLV_STAGING_URL,\n"
      "HLV_MACHINE_REGISTRY (staging switch), HLV_REQUEST_TIMEOUT_MS, HLV_CONNECT_TIMEOUT_MS,\n"
      "HLV_TRACE=level=N,flags=N,file=PATH, SSL_CERT_FILE.\n\n"
      "Examples:\n  zrnctl discover ada@example.org\n  zrnctl bootstrap --email ada@example.org\n  zrnctl status\n"
      "  zrnctl help sync\n  zrnctl version");
  zrnctl::add_discover_command(app, state);
  zrnctl::add_bootstrap_command(app, state);
  zrnctl::add_sync_command(app, state);
  zrnctl::add_status_command(app, state);
  zrnctl::add_interval_command(app, state);
  zrnctl::add_watch_command(app, state);
  zrnctl::add_settings_commands(app, state);
  zrnctl::add_trace_command(app, state);
  zrnctl::add_help_command(app, state);
  zrnctl::add_version_command(app, state);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion&) {
    return zrnctl::print_version(state.json);
  } catch (const CLI::ParseError& e) {
    const std::string path = command_path(app);
    const std::string see = "; see 'zrnctl" + (path.empty() ? "" : " " + path) + " --help'";
    // CLI11 reports a mistyped command as a missing one; name what was typed instead.
    const std::vector<std::string> extra = app.remaining();
    const CLI::App* at = &app;
    while (!at->get_subcommands().empty()) at = at->get_subcommands().front();
    const std::vector<std::string> names = subcommand_names(*at);
    if (!extra.empty() && !names.empty() && extra.front().rfind("-", 0) != 0)
      return failure(state.json, path, zrnctl::usage_status,
                     "'" + zrnctl::shown(extra.front()) + "' is not a command" +
                         zrnctl::did_you_mean(extra.front(), names) + see);
    return failure(state.json, path, zrnctl::usage_status, shown_words(e.what()) + see);
  } catch (const std::exception& e) {
    return failure(state.json, command_path(app), zrnctl::unavailable_status, std::string("unexpected failure: ") + e.what());
  } catch (...) {
    return failure(state.json, command_path(app), zrnctl::unavailable_status, "unexpected failure");
  }
  return state.status;
}
