// Base64 codecs, all four straight from 256-entry tables, four characters or three bytes
// at a time: every verified answer's body is encoded and every stored store's block name is
// decoded, so these run often. Standard decoding keeps the contract it had on Boost's
// archive iterators, whose exception on a foreign character it still throws.
#include "src/util/base64.h"

#include <boost/archive/iterators/dataflow_exception.hpp>

#include <algorithm>
#include <array>


namespace ZRNConfigManager {
namespace {

constexpr char standard_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char url_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr unsigned char invalid = 0xFF;

using decoding_table = std::array<unsigned char, 256>;

// Each character's 6-bit value; `invalid` (high bit set) for a character outside the alphabet.
constexpr decoding_table make_decoding_table(const char* alphabet, bool padding_is_zero) {
  decoding_table table{};
  for (auto& entry : table) entry = invalid;
  for (unsigned char value = 0; value < 64; ++value) table[static_cast<unsigned char>(alphabet[value])] = value;
  if (padding_is_zero) table[static_cast<unsigned char>('=')] = 0;
  return table;
}

// Standard decoding reads "=" as "A" (see base64.h).
constexpr decoding_table standard_table = make_decoding_table(standard_alphabet, true);
constexpr decoding_table base64url_table = make_decoding_table(url_alphabet, false);

// Decodes whole groups of four characters from `in` while they are all in the table; returns
// how many characters were used, and advances `out` by three bytes per group.
std::size_t decode_groups(const unsigned char* in, std::size_t length, const decoding_table& table, char*& out) {
  std::size_t used = 0;
  for (; used + 4 <= length; used += 4, out += 3) {
    const unsigned int a = table[in[used]], b = table[in[used + 1]], c = table[in[used + 2]], d = table[in[used + 3]];
    if ((a | b | c | d) & 0x80u) break;
    const unsigned int group = a << 18 | b << 12 | c << 6 | d;
    out[0] = static_cast<char>(group >> 16);
    out[1] = static_cast<char>(group >> 8);
    out[2] = static_cast<char>(group);
  }
  return used;
}

[[noreturn]] void foreign_character() {
  throw boost::archive::iterators::dataflow_exception(boost::archive::iterators::dataflow_exception::invalid_base64_character);
}

// Three bytes to four characters of `alphabet`; the last group is completed with zero bits
// and, when `pad`, followed by "=" up to a multiple of four characters.
std::string encode(const std::string& bytes, const char* alphabet, bool pad) {
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t whole = bytes.size() / 3 * 3;
  const std::size_t rest = bytes.size() - whole;
  std::string text(whole / 3 * 4 + (rest == 0 ? 0 : pad ? 4 : rest + 1), '=');
  char* out = text.data();
  for (std::size_t i = 0; i < whole; i += 3, out += 4) {
    const unsigned int group = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
    out[0] = alphabet[group >> 18];
    out[1] = alphabet[(group >> 12) & 0x3F];
    out[2] = alphabet[(group >> 6) & 0x3F];
    out[3] = alphabet[group & 0x3F];
  }
  if (rest > 0) {
    const unsigned int group = (in[whole] << 16) | (rest == 2 ? in[whole + 1] << 8 : 0);
    out[0] = alphabet[group >> 18];
    out[1] = alphabet[(group >> 12) & 0x3F];
    if (rest == 2) out[2] = alphabet[(group >> 6) & 0x3F];
  }
  return text;
}

}  // namespace

std::string base64_encode(const std::string& bytes) { return encode(bytes, standard_alphabet, true); }

std::string base64_decode(const std::string& text) {
  const auto padding = static_cast<std::size_t>(std::count(text.begin(), text.end(), '='));
  // Whole bytes only: the bits of a last character that cannot complete a byte are checked
  // against the alphabet and then dropped.
  const std::size_t byte_count = text.size() * 6 / 8;
  std::string bytes(byte_count, '\0');
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  char* out = bytes.data();
  std::size_t next = decode_groups(in, text.size(), standard_table, out);
  if (next < text.size() / 4 * 4) foreign_character();
  unsigned int accumulator = 0;
  int pending_bits = 0;
  for (; next < text.size(); ++next) {
    const unsigned char value = standard_table[in[next]];
    if (value == invalid) foreign_character();
    accumulator = (accumulator << 6 | value) & 0xFFFFu;
    pending_bits += 6;
    if (pending_bits >= 8) {
      pending_bits -= 8;
      *out++ = static_cast<char>(accumulator >> pending_bits);
    }
  }
  bytes.resize(byte_count - std::min(padding, byte_count));
  return bytes;
}

std::string base64url_encode(const std::string& bytes) { return encode(bytes, url_alphabet, false); }

std::string base64url_decode(const std::string& text) {
  std::string bytes(text.size() * 6 / 8, '\0');
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  char* out = bytes.data();
  // Whole groups first; the rest, or the group holding a foreign character, one at a time.
  std::size_t next = decode_groups(in, text.size(), base64url_table, out);
  unsigned int accumulator = 0;
  int pending_bits = 0;
  for (; next < text.size(); ++next) {
    const unsigned char value = base64url_table[in[next]];
    if (value == invalid) break;
    accumulator = (accumulator << 6 | value) & 0xFFFFu;
    pending_bits += 6;
    if (pending_bits >= 8) {
      pending_bits -= 8;
      *out++ = static_cast<char>(accumulator >> pending_bits);
    }
  }
  bytes.resize(static_cast<std::size_t>(out - bytes.data()));
  return bytes;
}

}  // namespace ZRNConfigManager
