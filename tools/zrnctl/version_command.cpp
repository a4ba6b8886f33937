// zrnctl version: what --version prints, also as a command, where users of tools that have
// one look for it.
#include <iostream>

#include "tools/zrnctl/command.h"

namespace zrnctl {

std::string version_line() { return "zrnctl " ZRNCTL_VERSION; }

int print_version(bool json) {
  if (!json) {
    std::cout << version_line() << '\n' << std::flush;
    return 0;
  }
  report out(true, "version");
  out.fields()["version"] = web::json::value::string(ZRNCTL_VERSION);
  return out.finish(0);
}

void add_version_command(CLI::App& app, cli_state& state) {
  auto* command = app.add_subcommand("version", "Print zrnctl's version, as --version does");
  command->footer("Examples:\n  zrnctl version\n  zrnctl --json version");
  command->callback([&state] { state.status = print_version(state.json); });
}

}  // namespace zrnctl
