// The texts of the module's trace messages. The module sends only a source, a number and
// values; the build extracts each statement's text into a catalogue file installed with
// zrnctl, and this turns a message back into its sentence.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/zrnctl/trace_decoder.h"

namespace zrnctl {

inline constexpr const char* trace_catalogue_file_name = "zrn-trace-catalogue.json";

class trace_catalogue {
 public:
  // Knows no message: every message shows its number.
  trace_catalogue() = default;
  // Throws usage_error naming the file when it cannot be read or is not a catalogue.
  static trace_catalogue load(const std::string& path);

  // The message's text with its values filled in as they are, or nothing when the catalogue
  // has no text for its source and number with values of these kinds (a trace from another
  // version of the module).
  std::optional<std::string> text_of(const trace_record& record) const;
  // The same on one line: text values escaped and cut after `text_limit` bytes (0: whole).
  std::optional<std::string> line_of(const trace_record& record, std::size_t text_limit) const;

 private:
  // `text_limit` applies with `one_line` only.
  std::optional<std::string> filled(const trace_record& record, bool one_line, std::size_t text_limit) const;

  struct message {
    std::string text;
    std::vector<trace_value::kind> kinds;
  };
  std::map<std::pair<std::string, int>, message> messages;  // by upper-case source, number
};

// Where the catalogue is: `option` when given, else $HLV_TRACE_CATALOGUE, else beside the
// zrnctl executable, else in the installation's share/zrnconfigmanager. `explicit_choice`
// says whether the user named it (a missing file is then an error, not a fallback).
struct catalogue_location {
  std::string path;  // empty: none found
  bool explicit_choice = false;
};
catalogue_location find_trace_catalogue(const std::string& option);

}  // namespace zrnctl
