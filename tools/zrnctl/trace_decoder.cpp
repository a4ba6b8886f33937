/*
 * Decodes one line of a trace file, a JSON object, into a trace_record and writes such a record
 * out again as a readable line or as JSON. decode_trace_line gives nothing for a line that lacks a
 * field or has one of the wrong type, so the two writers work on complete records. Both take the
 * message's text as an optional argument and do without it when the catalogue has none. Component
 * names come from the module's trace_sources table, and long texts are cut first and escaped
 * afterwards, so a limit counts bytes of the original text.
 */
#include "tools/zrnctl/trace_decoder.h"

#include <strings.h>

#include <cstdio>

#include "zrn/trace_sources.h"

namespace zrnctl {
namespace {

// The key names the kind and the value must have the matching type: {"int": 7} decodes to the
// integer 7, while {"int": "7"} gives nothing.
std::optional<trace_value> decode_value(const web::json::value& arg) {
  if (!arg.is_object()) return std::nullopt;
  const auto& object = arg.as_object();
  if (auto it = object.find("wide"); it != object.end() && it->second.is_string())
    return trace_value{trace_value::kind::wide, it->second.as_string(), 0};
  if (auto it = object.find("narrow"); it != object.end() && it->second.is_string())
    return trace_value{trace_value::kind::narrow, it->second.as_string(), 0};
  if (auto it = object.find("int"); it != object.end() && it->second.is_integer())
    return trace_value{trace_value::kind::integer, {}, it->second.as_number().to_int64()};
  return std::nullopt;
}

// Where a text of `limit` bytes (0: never) is cut: back to the start of a UTF-8 sequence,
// so that the cut never splits a character.
std::size_t cut_point(const std::string& text, std::size_t limit) {
  if (!limit || text.size() <= limit) return text.size();
  // text[cut] is the first byte left out; while it is a continuation byte, the cut would fall
  // inside a character. With "abc" followed by C3 A9 and a limit of 4, byte 4 is A9, so the cut
  // moves back to 3 and the whole character is dropped.
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

// The first `cut` bytes with control characters escaped, and quotes and backslashes too
// when the text goes between quotes.
std::string escaped(const std::string& text, std::size_t cut, bool for_quotes) {
  std::string out;
  for (std::size_t i = 0; i < cut; ++i) {
    const char c = text[i];
    const unsigned char u = static_cast<unsigned char>(c);
    // Tested first, so that in a quoted text a quote cannot be taken for the closing one. Bytes
    // from 0x80 up reach the last branch unchanged, which keeps UTF-8 text intact.
    if (for_quotes && (c == '"' || c == '\\')) {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (u < 0x20 || u == 0x7f) {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02x", u);
      out += code;
    } else {
      out += c;
    }
  }
  return out;
}

// A quoted text that stays on one line, cut at `limit` bytes with its full length noted.
std::string quoted(const std::string& text, std::size_t limit) {
  const std::size_t cut = cut_point(text, limit);
  // 150 bytes of plain ASCII with a limit of 100 give the first 100, then `..."` and "(150
  // bytes)".
  if (cut < text.size()) return '"' + escaped(text, cut, true) + "...\" (" + std::to_string(text.size()) + " bytes)";
  return '"' + escaped(text, cut, true) + '"';
}

}  // namespace

// The form without quotes, for values placed inside a catalogue sentence; quotes and backslashes
// stay as they are.
std::string one_line_text(const std::string& text, std::size_t limit) {
  const std::size_t cut = cut_point(text, limit);
  if (cut < text.size()) return escaped(text, cut, false) + "... (" + std::to_string(text.size()) + " bytes)";
  return escaped(text, cut, false);
}

std::string level_name(int level) {
  // Levels index the table directly and entry 0 is not used, so a level of 0, a negative one or
  // one past the end is shown as its number.
  constexpr int named = sizeof ZRNConfigManager::trace_level_names / sizeof ZRNConfigManager::trace_level_names[0];
  if (level >= 1 && level < named) return ZRNConfigManager::trace_level_names[level];
  return "level " + std::to_string(level);
}

std::string component_of_source(const std::string& guid) {
  for (const auto& source : ZRNConfigManager::trace_sources)
    if (strcasecmp(source.guid, guid.c_str()) == 0) return source.component;
  return {};
}

bool is_component_name(const std::string& name) {
  for (const auto& source : ZRNConfigManager::trace_sources)
    if (strcasecmp(source.component, name.c_str()) == 0) return true;
  return false;
}

std::string component_names() {
  std::string names;
  for (const auto& source : ZRNConfigManager::trace_sources) {
    if (!names.empty()) names += ", ";
    names += source.component;
  }
  return names;
}

std::optional<trace_record> decode_trace_line(const std::string& line) {
  web::json::value value;
  try {
    value = web::json::value::parse(line);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // Valid JSON need not be an object: a line holding only 42 parses and is turned away here.
  if (!value.is_object()) return std::nullopt;
  const auto& object = value.as_object();
  auto time = object.find("time"), level = object.find("level"), source = object.find("source"),
       message = object.find("message"), args = object.find("args");
  // Each field is compared with end() before it is dereferenced. Fields other than these five are
  // ignored.
  if (time == object.end() || !time->second.is_string() || level == object.end() || !level->second.is_integer() ||
      source == object.end() || !source->second.is_string() || message == object.end() ||
      !message->second.is_integer() || args == object.end() || !args->second.is_array())
    return std::nullopt;

  trace_record record;
  record.time = time->second.as_string();
  record.level = level->second.as_integer();
  record.source = source->second.as_string();
  record.component = component_of_source(record.source);
  // An unknown source stands in for its own component name, so the line still says where the
  // message came from.
  if (record.component.empty()) record.component = record.source;
  record.message = message->second.as_integer();
  for (const auto& arg : args->second.as_array()) {
    std::optional<trace_value> decoded = decode_value(arg);
    // One value that cannot be decoded rejects the whole line: placeholders refer to values by
    // position, and leaving one out would shift those after it.
    if (!decoded) return std::nullopt;
    record.values.push_back(std::move(*decoded));
  }
  return record;
}

std::string format_trace_record(const trace_record& record, std::size_t text_limit,
                                const std::optional<std::string>& text_of_message) {
  // The widths are minimums, so a longer name pushes the text to the right. snprintf cuts a head
  // that does not fit at 159 bytes, and the message follows after it.
  char head[160];
  std::snprintf(head, sizeof head, "%s  %-11s  %-24s  ", record.time.c_str(), level_name(record.level).c_str(),
                record.component.c_str());
  if (text_of_message) return head + *text_of_message;
  // The parentheses make '#' and the number a string first. A message without text reads, for
  // example, #12 followed by its values, separated by commas.
  std::string text = head + ('#' + std::to_string(record.message));
  for (std::size_t i = 0; i < record.values.size(); ++i) {
    const trace_value& v = record.values[i];
    text += i == 0 ? "  " : ", ";
    text += v.type == trace_value::kind::integer ? std::to_string(v.number) : quoted(v.text, text_limit);
  }
  return text;
}

// Values go in whole, without the limit that lines have. "text" is left out, rather than empty,
// when the message has none.
web::json::value trace_record_json(const trace_record& record, const std::optional<std::string>& text_of_message) {
  web::json::value out = web::json::value::object();
  out["time"] = web::json::value::string(record.time);
  out["level"] = web::json::value::number(record.level);
  out["level_name"] = web::json::value::string(level_name(record.level));
  out["source"] = web::json::value::string(record.source);
  out["component"] = web::json::value::string(record.component);
  out["message"] = web::json::value::number(record.message);
  web::json::value values = web::json::value::array();
  for (std::size_t i = 0; i < record.values.size(); ++i) {
    const trace_value& v = record.values[i];
    web::json::value item = web::json::value::object();
    if (v.type == trace_value::kind::integer)
      item["int"] = web::json::value::number(static_cast<int64_t>(v.number));
    else
      item[v.type == trace_value::kind::wide ? "wide" : "narrow"] = web::json::value::string(v.text);
    values[i] = item;
  }
  out["values"] = values;
  if (text_of_message) out["text"] = web::json::value::string(*text_of_message);
  return out;
}

}  // namespace zrnctl
