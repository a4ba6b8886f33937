/*
 * Turns decoded trace records back into sentences and finds the file that holds them. load checks
 * the JSON document entry by entry and fills a map keyed by source and message number; text_of and
 * line_of both look a record up through filled. A text is used only when the record's values have
 * the kinds the catalogue lists, and only then are its placeholders replaced. Sources are put in
 * upper case on loading and on lookup alike, so their letter case does not matter.
 */
#include "tools/zrnctl/trace_catalogue.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "tools/zrnctl/errors.h"

namespace zrnctl {
namespace {

namespace fs = std::filesystem;

std::string upper_case(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// These are the same words that decode_value in the trace decoder accepts as keys of a value.
std::optional<trace_value::kind> kind_named(const std::string& name) {
  if (name == "wide") return trace_value::kind::wide;
  if (name == "narrow") return trace_value::kind::narrow;
  if (name == "int") return trace_value::kind::integer;
  return std::nullopt;
}

// Number and order must both agree, and wide and narrow differ although both hold text.
bool same_kinds(const std::vector<trace_value::kind>& kinds, const std::vector<trace_value>& values) {
  if (kinds.size() != values.size()) return false;
  for (std::size_t i = 0; i < kinds.size(); ++i)
    if (kinds[i] != values[i].type) return false;
  return true;
}

std::string shown_value(const trace_value& value, bool one_line, std::size_t text_limit) {
  if (value.type == trace_value::kind::integer) return std::to_string(value.number);
  return one_line ? one_line_text(value.text, text_limit) : value.text;
}

// Each "{i:k}" of `text` replaced by value i, "{{" and "}}" by one brace. The kinds were
// matched against the values before, so every placeholder has its value.
std::string with_values(const std::string& text, const std::vector<trace_value>& values, bool one_line,
                        std::size_t text_limit) {
  // "{{{0:s}}}" with the value 5 gives "{5}": the first pair becomes a brace, the next five
  // characters the value, the last pair a brace. Only `text` is scanned, so braces inside a value
  // stay as they are.
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if ((c == '{' || c == '}') && i + 1 < text.size() && text[i + 1] == c) {
      out += c;
      ++i;
    } else if (c == '{' && i + 4 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1])) &&
               text[i + 4] == '}') {
      // The index is a single digit, so a text can refer to values 0 to 9.
      const std::size_t index = static_cast<std::size_t>(text[i + 1] - '0');
      out += index < values.size() ? shown_value(values[index], one_line, text_limit) : text.substr(i, 5);
      i += 4;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

trace_catalogue trace_catalogue::load(const std::string& path) {
  std::ifstream file(path);
  if (!file) throw usage_error("cannot read the trace catalogue " + path);
  std::stringstream text;
  text << file.rdbuf();
  web::json::value document;
  try {
    document = web::json::value::parse(text.str());
  } catch (const std::exception&) {
    throw usage_error(path + " is not a trace catalogue (not JSON)");
  }
  // The order of the tests matters: `at` throws for a missing field, so each field is looked for
  // before it is read.
  if (!document.is_object() || !document.has_integer_field("format") || document.at("format").as_integer() != 1 ||
      !document.has_array_field("messages"))
    throw usage_error(path + " is not a trace catalogue of a format this zrnctl reads");

  trace_catalogue catalogue;
  for (const web::json::value& entry : document.at("messages").as_array()) {
    if (!entry.has_string_field("source") || !entry.has_integer_field("number") || !entry.has_string_field("text") ||
        !entry.has_array_field("kinds"))
      throw usage_error(path + " holds a message without source, number, text or kinds");
    message known{entry.at("text").as_string(), {}};
    for (const web::json::value& kind : entry.at("kinds").as_array()) {
      std::optional<trace_value::kind> named = kind.is_string() ? kind_named(kind.as_string()) : std::nullopt;
      if (!named) throw usage_error(path + " holds a value kind other than wide, narrow and int");
      known.kinds.push_back(*named);
    }
    // A later entry with the same source and number replaces the earlier one.
    catalogue.messages[{upper_case(entry.at("source").as_string()), entry.at("number").as_integer()}] =
        std::move(known);
  }
  return catalogue;
}

std::optional<std::string> trace_catalogue::text_of(const trace_record& record) const {
  return filled(record, false, 0);
}

std::optional<std::string> trace_catalogue::line_of(const trace_record& record, std::size_t text_limit) const {
  return filled(record, true, text_limit);
}

std::optional<std::string> trace_catalogue::filled(const trace_record& record, bool one_line,
                                                   std::size_t text_limit) const {
  auto found = messages.find({upper_case(record.source), record.message});
  // With nothing returned, format_trace_record falls back to the number and the values.
  if (found == messages.end() || !same_kinds(found->second.kinds, record.values)) return std::nullopt;
  return with_values(found->second.text, record.values, one_line, text_limit);
}

catalogue_location find_trace_catalogue(const std::string& option) {
  if (!option.empty()) return {option, true};
  // A variable set to an empty text counts as not set. Neither this path nor the option's is
  // tested for existence here.
  if (const char* from_environment = std::getenv("HLV_TRACE_CATALOGUE"); from_environment && *from_environment)
    return {from_environment, true};
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (error) return {};
  // For /usr/bin/zrnctl these are /usr/bin/zrn-trace-catalogue.json and then
  // /usr/share/zrnconfigmanager/zrn-trace-catalogue.json. The error code keeps a missing candidate
  // from throwing; it is just passed over.
  for (const fs::path& candidate : {program.parent_path() / trace_catalogue_file_name,
                                    program.parent_path().parent_path() / "share/zrnconfigmanager" /
                                        trace_catalogue_file_name})
    if (fs::is_regular_file(candidate, error)) return {candidate.string(), false};
  return {};
}

}  // namespace zrnctl
