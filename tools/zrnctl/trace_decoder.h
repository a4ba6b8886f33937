// Turns the lines of a trace file (one JSON message per line, as HLV_TRACE writes them)
// into readable text: the time, the level by name, the component that sent the message,
// and its text from the trace catalogue, or its number and values where the catalogue has
// no text for it.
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

// A text on one line within a sentence: control characters escaped, cut after
// `limit` bytes (0: whole) with its full length noted.
std::string one_line_text(const std::string& text, std::size_t limit);

// One line: "2026-01-01T06:00:00.000Z  warning      config_store_manager      stored store https://a:443"
// with the message's text, or without one its number and values: "... #153  "https://a:443"".
// Values are quoted with their control characters escaped, and cut after `text_limit`
// bytes (0: whole).
std::string format_trace_record(const trace_record& record, std::size_t text_limit,
                                const std::optional<std::string>& text_of_message);
// The record's fields, with "text" when there is one.
web::json::value trace_record_json(const trace_record& record, const std::optional<std::string>& text_of_message);

}  // namespace zrnctl
