// Turns the lines of a trace file (one JSON message per line, as HLV_TRACE writes them)
// into readable text: the time, the level by name, the component that sent the message,
// its number and its values. The module carries no message texts, so the number and the
// values are what there is to read.
#pragma once

#include <cpprest/json.h>

#include <optional>
#include <string>
#include <vector>

namespace zrnctl {

struct trace_value {
  enum class kind { wide, narrow, integer } type;
  std::string text;  // wide and narrow values, in UTF-8
  long long number = 0;
};

struct trace_record {
  std::string time;
  int level = 0;
  std::string source;     // the source identifier as written
  std::string component;  // its component's name, or the identifier when it is not one of ours
  int message = 0;
  std::vector<trace_value> values;
};

// Empty when the line is not a trace message.
std::optional<trace_record> decode_trace_line(const std::string& line);

// "critical" for 1 ... "information" for 4; "level N" otherwise.
std::string level_name(int level);
// The component whose source identifier this is (case-insensitive), or empty.
std::string component_of_source(const std::string& guid);
// True when `name` is a component name (case-insensitive).
bool is_component_name(const std::string& name);
// The component names, comma-separated, for help and error texts.
std::string component_names();

// One line: "2026-01-01T06:00:00.000Z  warning      config_store_manager  #152  "https://a:443", 3".
// Texts are quoted with their control characters escaped, and cut after `text_limit` bytes
// (0: whole).
std::string format_trace_record(const trace_record& record, std::size_t text_limit);
web::json::value trace_record_json(const trace_record& record);

}  // namespace zrnctl
