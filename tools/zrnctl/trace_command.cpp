// zrnctl trace FILE [--level N] [--source NAME] [--raw]: a trace file written through
// HLV_TRACE, one readable line per message, in the words of the trace catalogue.
#include <strings.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

#include "tools/zrnctl/command.h"
#include "tools/zrnctl/errors.h"
#include "tools/zrnctl/text.h"
#include "tools/zrnctl/trace_catalogue.h"
#include "tools/zrnctl/trace_decoder.h"

namespace zrnctl {
namespace {

struct trace_filter {
  int level = 4;       // messages at this level or a more severe one (lower number)
  std::string source;  // a component name; empty for all
  bool full = false;   // texts whole rather than cut
  bool raw = false;    // numbers and values rather than texts
  std::string catalogue;  // the catalogue file; empty to look for it
};

// Keys, certificates and tokens run to hundreds of characters; a line stays readable with
// their start, and --full or --json gives them whole.
constexpr std::size_t default_text_limit = 100;

// Without a catalogue every message still decodes, to its number and values: a catalogue
// that is not there (none installed, or a name for one that does not exist) is a warning.
// One that is there but is not a catalogue was named by mistake when the user named it.
trace_catalogue open_catalogue(report& out, const std::string& option) {
  const catalogue_location found = find_trace_catalogue(option);
  if (found.path.empty()) {
    out.warn(std::string("no ") + trace_catalogue_file_name +
             " beside zrnctl or in share/zrnconfigmanager; messages show their numbers (--catalogue names one)");
    return {};
  }
  std::error_code ignored;
  if (!std::filesystem::exists(found.path, ignored)) {
    out.warn("the trace catalogue " + shown(found.path) + " does not exist; messages show their numbers");
    return {};
  }
  if (found.explicit_choice) return trace_catalogue::load(found.path);
  try {
    return trace_catalogue::load(found.path);
  } catch (const usage_error& error) {
    out.warn(std::string(error.what()) + "; messages show their numbers");
    return {};
  }
}

int decode_file(report& out, const std::string& path, const trace_filter& filter) {
  if (!filter.source.empty() && !is_component_name(filter.source))
    throw usage_error("--source: '" + shown(filter.source) + "' is not a component; use one of " + component_names());
  const std::string named = shown(path);
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored))
    throw usage_error(named + " is a folder; give the trace file named by file= in HLV_TRACE");
  std::ifstream file(path);
  if (!file) throw usage_error("cannot read the trace file " + named + ": " + std::strerror(errno) +
                               "; give the file named by file= in HLV_TRACE");
  const trace_catalogue catalogue = filter.raw ? trace_catalogue() : open_catalogue(out, filter.catalogue);
  const std::size_t text_limit = filter.full ? 0 : default_text_limit;

  web::json::value messages = web::json::value::array();
  std::size_t shown = 0, decoded = 0, number = 0;
  std::vector<std::size_t> skipped;
  std::string line;
  while (std::getline(file, line)) {
    ++number;
    if (line.empty()) continue;
    std::optional<trace_record> record = decode_trace_line(line);
    if (!record) {
      // A writer that was killed mid-line leaves a partial last line; the rest still reads.
      skipped.push_back(number);
      continue;
    }
    ++decoded;
    if (record->level > filter.level) continue;
    if (!filter.source.empty() && strcasecmp(record->component.c_str(), filter.source.c_str()) != 0) continue;
    if (!out.json()) out.line(format_trace_record(*record, text_limit, catalogue.line_of(*record, text_limit)));
    messages[shown++] = trace_record_json(*record, catalogue.text_of(*record));
  }
  if (file.bad()) throw usage_error("reading the trace file " + named + " failed: " + std::strerror(errno));
  if (decoded == 0 && !skipped.empty())
    throw usage_error(named + " holds no trace messages; give the file named by file= in HLV_TRACE");
  if (!out.json())
    for (std::size_t line_number : skipped)
      std::cerr << "zrnctl: " << named << ":" << line_number << ": not a trace message, skipped\n";

  out.line("shown " + std::to_string(shown) + " of " + std::to_string(decoded) + " messages");
  out.fields()["file"] = web::json::value::string(path);
  out.fields()["messages"] = messages;
  out.fields()["skipped_lines"] = web::json::value::number(static_cast<int>(skipped.size()));
  return out.finish(0);
}

}  // namespace

void add_trace_command(CLI::App& app, cli_state& state) {
  auto* command = app.add_subcommand("trace", "Decode a trace file written through HLV_TRACE");
  auto path = std::make_shared<std::string>();
  auto filter = std::make_shared<trace_filter>();
  command->add_option("FILE", *path, "the file named by file= in HLV_TRACE")->required();
  command->add_option("--level", filter->level, "show levels up to N: 1 critical, 2 error, 3 warning, 4 information")
      ->check(CLI::Range(1, 4));
  command->add_option("--source", filter->source, "show one component only: " + component_names());
  command->add_flag("--full", filter->full, "show long texts whole instead of cutting them");
  command->add_flag("--raw", filter->raw, "show each message's number and values instead of its text");
  command->add_option("--catalogue", filter->catalogue,
                      "the trace catalogue to read texts from (default: $HLV_TRACE_CATALOGUE, else the one installed "
                      "with zrnctl)");
  command->footer(
      "Write a trace with HLV_TRACE=level=N,flags=N,file=PATH while the module runs, then read it.\n"
      "A message the catalogue has no text for (one from another version of the module) shows its\n"
      "number and values, as every message does with --raw.\n\n"
      "Example:\n  HLV_TRACE=level=4,file=zrn-trace.jsonl zrnctl sync\n  zrnctl trace zrn-trace.jsonl --level 3 "
      "--source config_store_manager");
  command->callback([&state, path, filter] {
    run_command(state, "trace", [&](report& out) { return decode_file(out, *path, *filter); });
  });
}

}  // namespace zrnctl
