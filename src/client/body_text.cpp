/*
 * Decides whether an answer's bytes can be read as text and converts them to UTF-8. body_text cuts
 * the Content-Type at its first semicolon: the media type before it is checked and picks the
 * default charset, and a charset parameter after it overrides that default. The charset then
 * selects a plain copy, a Latin-1 conversion or the UTF-16 decoder. A refusal is a false result
 * with a message, and the text is left empty. The functions share no changing state, so they can
 * be called in any order.
 */
#include "src/client/body_text.h"

#include <cpprest/asyncrt_utils.h>

#include <algorithm>
#include <cctype>
#include <iterator>

#include "src/util/text_conversions.h"

namespace ZRNConfigManager {

namespace {

std::string lower_case(std::string text) {
  // The parameter is unsigned char because std::tolower is undefined for negative values, which a
  // plain char above 0x7F may be.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool is_json_type(const std::string& media) {
  static const char* const json_types[] = {"application/json",       "application/x-json", "text/json",
                                           "text/x-json",            "text/javascript",    "text/x-javascript",
                                           "application/javascript", "application/x-javascript"};
  return std::any_of(std::begin(json_types), std::end(json_types), [&](const char* type) { return media == type; });
}

bool is_textual_type(const std::string& media) {
  static const char* const textual_types[] = {"message/http",     "application/json",     "application/xml",
                                              "application/atom+xml", "application/http",
                                              "application/x-www-form-urlencoded"};
  // A prefix match, so text/plain and text/json both pass without being listed. compare clamps its
  // length, so a shorter media type simply differs.
  return media.compare(0, 4, "text") == 0 ||
         std::any_of(std::begin(textual_types), std::end(textual_types), [&](const char* type) { return media == type; });
}

// The charset parameter of the type's parameters, lower case, or `fallback` without one.
std::string charset_of(const std::string& parameters, const std::string& fallback) {
  const std::string parameter = trimmed(parameters);
  const std::size_t equals = parameter.find('=');
  if (equals == std::string::npos || lower_case(trimmed(parameter.substr(0, equals))) != "charset") return fallback;
  std::string value = parameter.substr(equals + 1);
  while (!value.empty() && value.back() == ';') value.pop_back();
  value = trimmed(value);
  // For charset="UTF-8"; the loop above drops the semicolon, this line the quotes, and the result
  // is utf-8. The size test keeps a lone quote from counting as both ends. An empty value is
  // returned as empty, not as the fallback, and body_text then refuses it.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = trimmed(value.substr(1, value.size() - 2));
  return lower_case(value);
}

// "utf-16" follows its byte-order mark and is little-endian without one, as the module has
// always read such answers; the mark is not part of the text.
bool utf16_body_text(const std::string& body, const std::string& charset, std::string& text, std::string& error) {
  // The loop below reads bytes in pairs, so an odd count would make body[i + 1] run past the last
  // byte.
  if (body.size() % 2 != 0) {
    error = "A UTF-16 body has an odd number of bytes.";
    return false;
  }
  bool big_endian = charset == "utf-16be";
  std::size_t start = 0;
  // Only plain "utf-16" looks for a mark; with an explicit byte order the same two bytes stay in
  // the text as a character. FE FF 00 41 gives big-endian, start 2 and the single unit 0x0041.
  if (charset == "utf-16" && body.size() >= 2) {
    const auto first = static_cast<unsigned char>(body[0]), second = static_cast<unsigned char>(body[1]);
    if ((first == 0xFE && second == 0xFF) || (first == 0xFF && second == 0xFE)) {
      big_endian = first == 0xFE;
      start = 2;
    }
  }
  wide_string units;
  units.reserve((body.size() - start) / 2);
  for (std::size_t i = start; i < body.size(); i += 2) {
    const auto a = static_cast<unsigned char>(body[i]), b = static_cast<unsigned char>(body[i + 1]);
    units.push_back(static_cast<char16_t>(big_endian ? (a << 8) | b : (b << 8) | a));
  }
  try {
    text = to_utf8(units);
  } catch (const std::exception&) {
    error = "A UTF-16 body holds an unpaired surrogate.";
    return false;
  }
  return true;
}

}  // namespace

bool body_text(const std::string& content_type, const std::string& body, std::string& text, std::string& error) {
  text.clear();
  const std::size_t semicolon = content_type.find(';');
  const std::string media = lower_case(trimmed(content_type.substr(0, semicolon)));
  // Tested before the media type, so an empty body succeeds even under a type that is not textual.
  if (media.empty() || body.empty()) return true;
  if (!is_textual_type(media)) {
    error = "Incorrect Content-Type: must be textual to extract_string, JSON to extract_json.";
    return false;
  }
  const std::string fallback = is_json_type(media) ? "utf-8" : "iso-8859-1";
  const std::string charset =
      semicolon == std::string::npos ? fallback : charset_of(content_type.substr(semicolon + 1), fallback);
  if (charset == "utf-8" || charset == "us-ascii" || charset == "ascii") {
    // Copied without checking that it is valid UTF-8; take_status_200 converts the result inside a
    // try block that handles a failure.
    text = body;
  } else if (charset == "iso-8859-1") {
    text = utility::conversions::latin1_to_utf8(body);
  } else if (charset == "utf-16" || charset == "utf-16le" || charset == "utf-16be") {
    return utf16_body_text(body, charset, text, error);
  } else {
    error = "Charset must be iso-8859-1, utf-8, utf-16, utf-16le, or utf-16be to be extracted.";
    return false;
  }
  return true;
}

bool identity_coded(const std::string& content_encoding) {
  // The whole value is compared, so a list such as "identity, gzip" counts as coded.
  const std::string coding = lower_case(trimmed(content_encoding));
  return coding.empty() || coding == "identity";
}

}  // namespace ZRNConfigManager
