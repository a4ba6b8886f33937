/*
 * Makes a text of unknown content fit to be quoted in a message. It walks the bytes one UTF-8
 * sequence at a time, copies valid characters, writes control characters and stray bytes as \xNN,
 * and cuts a long text with a note of its full length.
 */
#include "tools/zrnctl/text.h"

#include <cstdio>

namespace zrnctl {
namespace {

// Counted in characters of the input: an escaped byte counts as one, though it prints as four.
constexpr std::size_t shown_characters = 60;

// The length of the UTF-8 sequence at `at`, or 0 when the bytes there are not one.
std::size_t sequence_length(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                     : lead >= 0xF0 && lead <= 0xF4   ? 4 : 0;
  if (length == 0 || at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i)
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  // Overlong forms, surrogates and code points past U+10FFFF.
  if (lead == 0xE0 && byte(at + 1) < 0xA0) return 0;
  // ED A0 80, for example, would decode to U+D800, the first surrogate.
  if (lead == 0xED && byte(at + 1) > 0x9F) return 0;
  if (lead == 0xF0 && byte(at + 1) < 0x90) return 0;
  if (lead == 0xF4 && byte(at + 1) > 0x8F) return 0;
  return length;
}

std::string escaped(unsigned char c) {
  char text[5];
  std::snprintf(text, sizeof text, "\\x%02X", c);
  return text;
}

}  // namespace

std::string shown(const std::string& text) {
  std::string result;
  std::size_t characters = 0, at = 0;
  while (at < text.size()) {
    // Tested before a character is read, so 60 characters pass whole and 61 end in "... (61
    // characters)".
    if (characters == shown_characters) {
      std::size_t total = characters;
      for (std::size_t rest = at; rest < text.size(); ++total) {
        const std::size_t length = sequence_length(text, rest);
        rest += length == 0 ? 1 : length;
      }
      return result + "... (" + std::to_string(total) + " characters)";
    }
    const std::size_t length = sequence_length(text, at);
    const unsigned char c = static_cast<unsigned char>(text[at]);
    // Only one byte is consumed here, so a valid character right after a bad byte is still
    // recognised.
    if (length == 0 || c < 0x20 || c == 0x7F) {
      result += escaped(c);
      at += 1;
    } else {
      result.append(text, at, length);
      at += length;
    }
    ++characters;
  }
  return result;
}

}  // namespace zrnctl
