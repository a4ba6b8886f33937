// zrnctl help [COMMAND...]: the help of zrnctl or of one of its commands, as --help gives it.
#include <iostream>

#include "tools/zrnctl/command.h"
#include "tools/zrnctl/errors.h"
#include "tools/zrnctl/suggestion.h"
#include "tools/zrnctl/text.h"

namespace zrnctl {
namespace {

int show_help(const CLI::App& app, const std::vector<std::string>& words) {
  const CLI::App* at = &app;
  std::string path = app.get_name();
  for (const std::string& word : words) {
    std::vector<std::string> names;
    const CLI::App* next = nullptr;
    for (const CLI::App* sub : at->get_subcommands(std::function<bool(const CLI::App*)>{})) {
      names.push_back(sub->get_name());
      if (sub->get_name() == word) next = sub;
    }
    if (next == nullptr)
      throw usage_error("'" + shown(word) + "' is not a command of '" + path + "'" + did_you_mean(word, names) +
                        "; see '" + path + " --help'");
    path += " " + word;
    at = next;
  }
  // Through the formatter: help() would show the help command's own help, the one selected.
  std::cout << at->get_formatter()->make_help(at, path, CLI::AppFormatMode::Normal) << std::flush;
  return 0;
}

}  // namespace

void add_help_command(CLI::App& app, cli_state& state) {
  auto* command = app.add_subcommand("help", "Show the help of zrnctl or of a command");
  auto words = std::make_shared<std::vector<std::string>>();
  command->add_option("COMMAND", *words, "a command, as in 'zrnctl help settings flag'");
  command->footer("Examples:\n  zrnctl help sync\n  zrnctl help settings flag");
  command->callback([&app, &state, words] {
    run_command(state, "help", [&](report&) { return show_help(app, *words); });
  });
}

}  // namespace zrnctl
