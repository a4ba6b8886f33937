// Base64 codecs. Standard decoding runs on Boost's archive iterators, whose exception on a
// foreign character is part of its contract. Encoding has no error path, so both encoders use a
// plain table: the same bytes at several times the speed of the iterator chain, which matters
// because every verified answer's body is encoded. base64url decoding has its own table
// because it must stop quietly where the Boost decoder would throw.
#include "src/util/base64.h"

#include <boost/archive/iterators/binary_from_base64.hpp>
#include <boost/archive/iterators/transform_width.hpp>

#include <algorithm>
#include <array>

namespace ZRNConfigManager {
namespace {

namespace bai = boost::archive::iterators;
using from_base64 = bai::transform_width<bai::binary_from_base64<std::string::const_iterator>, 8, 6>;

constexpr char standard_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char url_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr unsigned char invalid = 0xFF;

constexpr std::array<unsigned char, 256> make_base64url_table() {
  std::array<unsigned char, 256> table{};
  for (auto& entry : table) entry = invalid;
  for (unsigned char value = 0; value < 64; ++value) table[static_cast<unsigned char>(url_alphabet[value])] = value;
  return table;
}

constexpr std::array<unsigned char, 256> base64url_table = make_base64url_table();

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
  std::string work = text;
  const auto padding = static_cast<std::size_t>(std::count(work.begin(), work.end(), '='));
  std::replace(work.begin(), work.end(), '=', 'A');

  // The Boost decoder yields a byte whenever input remains, reading one character past the
  // end when fewer than 8 bits are left; so it is asked for exactly the whole bytes present,
  // and a final character that only carries leftover bits is still checked against the
  // alphabet (its value is dropped).
  const std::size_t byte_count = work.size() * 6 / 8;
  std::string bytes;
  bytes.reserve(byte_count);
  from_base64 next(work.cbegin());
  for (std::size_t i = 0; i < byte_count; ++i, ++next) bytes.push_back(static_cast<char>(*next));
  if (work.size() % 4 == 1) (void)*bai::binary_from_base64<std::string::const_iterator>(work.cend() - 1);

  bytes.resize(bytes.size() - std::min(padding, bytes.size()));
  return bytes;
}

std::string base64url_encode(const std::string& bytes) { return encode(bytes, url_alphabet, false); }

std::string base64url_decode(const std::string& text) {
  std::string bytes(text.size() * 6 / 8, '\0');
  std::size_t length = 0;
  unsigned int accumulator = 0;
  int pending_bits = 0;
  for (const char c : text) {
    const unsigned char value = base64url_table[static_cast<unsigned char>(c)];
    if (value == invalid) break;
    accumulator = (accumulator << 6 | value) & 0xFFFFu;
    pending_bits += 6;
    if (pending_bits >= 8) {
      pending_bits -= 8;
      bytes[length++] = static_cast<char>(accumulator >> pending_bits);
    }
  }
  bytes.resize(length);
  return bytes;
}

}  // namespace ZRNConfigManager
