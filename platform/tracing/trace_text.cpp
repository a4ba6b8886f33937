// Lossy UTF-8 of its own, not src/util's strict conversions: a trace shows broken text instead of throwing on it.
#include "platform/tracing/trace_text.h"

#include <cstdio>
#include <cstring>

namespace hlv::tracing {
namespace {

// Writes `cp` in one to four bytes without checking it: callers pass no surrogate and nothing
// above 0x10FFFF. For 0x20AC the three-byte branch gives E2 (0xE0 | 2), 82 (0x80 | 2) and AC (0x80
// | 0x2C).
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

constexpr char32_t replacement = 0xFFFD;

// Length of the valid UTF-8 sequence at `s`, or 0.
std::size_t utf8_sequence(const unsigned char* s, std::size_t left, char32_t* cp) {
  // Reads a byte at once, so `left` must be at least 1. `*cp` is set only when the result is not
  // 0.
  unsigned char c = s[0];
  std::size_t n;
  char32_t value;
  if (c < 0x80) {
    *cp = c;
    return 1;
  } else if (c >= 0xC2 && c <= 0xDF) {
    n = 2, value = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, value = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, value = c & 0x07;
  } else {
    // Continuation bytes cannot start a sequence, C0 and C1 could only start overlong forms, and
    // F5 upward would exceed 0x10FFFF.
    return 0;
  }
  if (left < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    value = (value << 6) | (s[i] & 0x3F);
  }
  // Rejects what the lead byte alone does not show: overlong forms (E0 80 AF gives 0x2F, below
  // 0x800), values above 0x10FFFF and surrogates (ED A0 80 gives 0xD800).
  if ((n == 3 && value < 0x800) || (n == 4 && (value < 0x10000 || value > 0x10FFFF)) ||
      (value >= 0xD800 && value <= 0xDFFF))
    return 0;
  *cp = value;
  return n;
}

}  // namespace

decoded_arg decode_arg(const trace_arg& arg) {
  switch (arg.kind) {
    case arg_kind::wide_text: {
      // An odd last byte is dropped. The units are copied with memcpy, so the data need not be
      // aligned for char16_t.
      std::size_t units = arg.size / 2;
      std::u16string text(units, u'\0');
      if (units) std::memcpy(text.data(), arg.data, units * 2);
      // Senders count the terminator in the size, so "ab" arrives as three units. One NUL at most
      // is removed; others inside the text stay.
      if (!text.empty() && text.back() == u'\0') text.pop_back();
      return text;
    }
    case arg_kind::narrow_text: {
      std::string text(static_cast<const char*>(arg.data), arg.size);
      if (!text.empty() && text.back() == '\0') text.pop_back();
      return text;
    }
    case arg_kind::int32:
    default: {
      // Kinds not listed above are read as integers too. Starting from 0 gives defined bytes when
      // fewer than four arrive; more than four are cut off.
      std::int32_t value = 0;
      std::memcpy(&value, arg.data, arg.size < sizeof value ? arg.size : sizeof value);
      return value;
    }
  }
}

std::string utf16_to_utf8_lossy(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      // The extra step of `i` skips the second unit.
      append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      append_utf8(out, replacement);
    } else {
      append_utf8(out, unit);
    }
  }
  return out;
}

std::string json_quote(const std::string& utf8) {
  std::string out = "\"";
  const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
  std::size_t i = 0;
  while (i < utf8.size()) {
    char32_t cp;
    std::size_t n = utf8_sequence(s + i, utf8.size() - i, &cp);
    if (n == 0) {
      append_utf8(out, replacement);
      // Moves on by one byte only, so that valid text after a broken sequence survives: E2 82 41
      // gives two U+FFFD and then "A".
      ++i;
      continue;
    }
    i += n;
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (cp < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(cp));
          out += escape;
        } else {
          append_utf8(out, cp);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace hlv::tracing
