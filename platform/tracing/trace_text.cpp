// Lossy UTF-8 of its own, not src/util's strict conversions: a trace shows broken text instead of throwing on it.
#include "platform/tracing/trace_text.h"

#include <cstring>

namespace hlv::tracing {
namespace {

// The writers below put into room made beforehand: at most six bytes for each unit read.
char* put_utf8(char* out, char32_t cp) {
  if (cp < 0x80) {
    *out++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out++ = static_cast<char>(0xC0 | (cp >> 6));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (cp >> 12));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (cp >> 18));
    *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

constexpr char32_t replacement = 0xFFFD;

// Length of the valid UTF-8 sequence at `s`, or 0.
std::size_t utf8_sequence(const unsigned char* s, std::size_t left, char32_t* cp) {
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
    return 0;
  }
  if (left < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    value = (value << 6) | (s[i] & 0x3F);
  }
  if ((n == 3 && value < 0x800) || (n == 4 && (value < 0x10000 || value > 0x10FFFF)) ||
      (value >= 0xD800 && value <= 0xDFFF))
    return 0;
  *cp = value;
  return n;
}

char* put_escape(char* out, char letter) {
  out[0] = '\\';
  out[1] = letter;
  return out + 2;
}

// One character of a JSON string: the short escapes, and the other controls as six-character escapes.
char* put_escaped(char* out, char32_t cp) {
  static constexpr char hex[] = "0123456789ABCDEF";
  switch (cp) {
    case '"': return put_escape(out, '"');
    case '\\': return put_escape(out, '\\');
    case '\n': return put_escape(out, 'n');
    case '\r': return put_escape(out, 'r');
    case '\t': return put_escape(out, 't');
    default:
      if (cp >= 0x20) return put_utf8(out, cp);
      out = put_escape(out, 'u');
      const char digits[] = {'0', '0', hex[cp >> 4], hex[cp & 0xF]};
      std::memcpy(out, digits, sizeof digits);
      return out + sizeof digits;
  }
}

bool plain_ascii(char32_t c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

// Room for a quoted text of `count` units, handed to `fill` as a pointer it returns advanced.
template <typename Fill>
void append_quoted(std::string& out, std::size_t count, Fill fill) {
  const std::size_t start = out.size();
  out.resize(start + 6 * count + 2);
  char* end = out.data() + start;
  *end++ = '"';
  end = fill(end);
  *end++ = '"';
  out.resize(static_cast<std::size_t>(end - out.data()));
}

}  // namespace

decoded_arg decode_arg(const trace_arg& arg) {
  switch (arg.kind) {
    case arg_kind::wide_text: {
      std::size_t units = arg.size / 2;
      std::u16string text(units, u'\0');
      if (units) std::memcpy(text.data(), arg.data, units * 2);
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
      std::int32_t value = 0;
      std::memcpy(&value, arg.data, arg.size < sizeof value ? arg.size : sizeof value);
      return value;
    }
  }
}

void append_json_utf16(std::string& out, const void* units, std::size_t count) {
  const auto* bytes = static_cast<const unsigned char*>(units);
  auto unit_at = [bytes](std::size_t i) {
    char16_t unit;
    std::memcpy(&unit, bytes + 2 * i, sizeof unit);
    return char32_t{unit};
  };
  append_quoted(out, count, [&](char* p) {
    for (std::size_t i = 0; i < count; ++i) {
      const char32_t unit = unit_at(i);
      if (plain_ascii(unit)) {
        *p++ = static_cast<char>(unit);
      } else if (unit < 0xD800 || unit > 0xDFFF) {
        p = put_escaped(p, unit);
      } else if (unit <= 0xDBFF && i + 1 < count && unit_at(i + 1) >= 0xDC00 && unit_at(i + 1) <= 0xDFFF) {
        p = put_utf8(p, 0x10000 + ((unit - 0xD800) << 10) + (unit_at(i + 1) - 0xDC00));
        ++i;
      } else {
        p = put_utf8(p, replacement);
      }
    }
    return p;
  });
}

void append_json_utf8(std::string& out, const char* bytes, std::size_t size) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes);
  append_quoted(out, size, [&](char* p) {
    std::size_t i = 0;
    while (i < size) {
      if (plain_ascii(s[i])) {
        *p++ = static_cast<char>(s[i++]);
        continue;
      }
      char32_t cp;
      const std::size_t n = utf8_sequence(s + i, size - i, &cp);
      p = n == 0 ? put_utf8(p, replacement) : put_escaped(p, cp);
      i += n == 0 ? 1 : n;
    }
    return p;
  });
}

}  // namespace hlv::tracing
