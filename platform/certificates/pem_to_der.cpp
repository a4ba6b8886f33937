// PEM text to DER: every block of the text, in order, each between its "-----BEGIN <label>-----"
// line and the footer line of the same label, and whether anything else stands around them.
// One strict reader, so that no two readers with different rules can disagree about which
// certificate a text holds.
#include <openssl/evp.h>

#include <climits>
#include <string_view>

#include "src/outside/certificate_functions.h"

namespace hlv::certificates {
namespace {

constexpr std::string_view begin_marker = "-----BEGIN ";
constexpr std::string_view end_marker = "-----END ";
constexpr std::string_view dashes = "-----";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

bool only_space(std::string_view text) {
  for (const char c : text)
    if (!is_space(c)) return false;
  return true;
}

bool is_base64(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// The bytes of Base64 text that may be broken into lines: whole groups of four characters,
// "=" only as the padding of the last group. False when the text is anything else.
bool decode_base64(std::string_view text, std::vector<unsigned char>* der) {
  std::string compact;
  compact.reserve(text.size());
  std::size_t padding = 0;
  for (const char c : text) {
    if (is_space(c)) continue;
    if (c == '=') {
      ++padding;
    } else if (!is_base64(c) || padding > 0) {
      return false;
    }
    compact.push_back(c);
  }
  if (compact.size() % 4 != 0 || padding > 2 || compact.size() > INT_MAX) return false;
  der->resize(compact.size() / 4 * 3);
  if (!compact.empty() &&
      EVP_DecodeBlock(der->data(), reinterpret_cast<const unsigned char*>(compact.data()),
                      static_cast<int>(compact.size())) < 0)
    return false;
  der->resize(der->size() - padding);
  return true;
}

}  // namespace

bool pem_to_der(const char* text, std::size_t length, std::size_t max_blocks, pem_blocks* decoded,
                std::uint32_t* last_error) {
  *decoded = {};
  *last_error = 0;
  const std::string_view all(text, length);
  std::size_t cursor = 0;
  while (decoded->blocks.size() < max_blocks) {
    const std::size_t begin = all.find(begin_marker, cursor);
    if (begin == std::string_view::npos) break;
    if (!only_space(all.substr(cursor, begin - cursor))) decoded->stray_text = true;

    // The header line: the label, five dashes, then nothing but spaces up to the line's end.
    const std::size_t label_start = begin + begin_marker.size();
    const std::size_t label_end = all.find(dashes, label_start);
    const std::size_t line_end = all.find('\n', label_start);
    if (label_end == std::string_view::npos || line_end == std::string_view::npos || line_end < label_end ||
        !only_space(all.substr(label_end + dashes.size(), line_end - label_end - dashes.size()))) {
      *last_error = error_invalid_data;
      return false;
    }
    const std::string_view label = all.substr(label_start, label_end - label_start);

    // The footer line of the same label ends the block.
    const std::size_t footer = all.find(end_marker, line_end);
    if (footer == std::string_view::npos) {
      *last_error = error_invalid_data;
      return false;
    }
    const std::size_t footer_label = footer + end_marker.size();
    if (all.compare(footer_label, label.size(), label) != 0 ||
        all.compare(footer_label + label.size(), dashes.size(), dashes) != 0) {
      *last_error = error_invalid_data;
      return false;
    }

    pem_block block;
    block.label.assign(label);
    if (!decode_base64(all.substr(line_end + 1, footer - line_end - 1), &block.der)) {
      *last_error = error_invalid_data;
      return false;
    }
    if (block.der.size() > der_buffer_size) {
      *last_error = error_more_data;
      return false;
    }
    decoded->blocks.push_back(std::move(block));
    cursor = footer_label + label.size() + dashes.size();
  }
  if (!only_space(all.substr(cursor))) decoded->stray_text = true;
  if (decoded->blocks.empty()) {
    *last_error = error_invalid_data;
    return false;
  }
  return true;
}

}  // namespace hlv::certificates
