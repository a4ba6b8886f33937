#include "src/store/faithful_text.h"

namespace ZRNConfigManager {

namespace {

constexpr long no_unit = -1;

bool is_high_surrogate(long unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(long unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

int hex_digit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// The unit a "\uXXXX" escape starting at `at` stands for, or no_unit.
long escaped_unit(const wide_string& text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != u'\\' || text[at + 1] != u'u') return no_unit;
  long unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const int digit = hex_digit(text[i]);
    if (digit < 0) return no_unit;
    unit = unit * 16 + digit;
  }
  return unit;
}

// The unit at `at` when it is a raw one or starts a "\u" escape, and the escape's length.
long unit_at(const wide_string& text, std::size_t at, std::size_t* length) {
  if (at >= text.size()) return no_unit;
  if (text[at] != u'\\') {
    *length = 1;
    return text[at];
  }
  *length = 6;
  return escaped_unit(text, at);
}

}  // namespace

bool holds_unpaired_surrogate(const wide_string& json_text) {
  for (std::size_t at = 0; at < json_text.size();) {
    std::size_t length = 0;
    const long unit = unit_at(json_text, at, &length);
    if (unit == no_unit) {
      at += 2;  // any other escape: its second character is never the start of one
      continue;
    }
    if (is_low_surrogate(unit)) return true;
    if (is_high_surrogate(unit)) {
      std::size_t next_length = 0;
      // A pair is two raw units or two escapes; the parser joins no other.
      const long next = unit_at(json_text, at + length, &next_length);
      if (!is_low_surrogate(next) || next_length != length) return true;
      at += next_length;
    }
    at += length;
  }
  return false;
}

}  // namespace ZRNConfigManager
