// UTF-8 <-> UTF-16 through the REST SDK's conversions, which are strict: invalid input
// throws std::range_error (or the SDK's own std::exception subclass).
#pragma once

#include <cpprest/asyncrt_utils.h>

#include <stdexcept>
#include <string>

#include "zrn/wide_text.h"

namespace ZRNConfigManager {

// The SDK throws on a lone high surrogate but encodes a lone low one; both are invalid
// UTF-16 and must fail alike.
inline std::string to_utf8(const wide_string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      throw std::range_error("UTF-16 text holds an unpaired surrogate");
    }
  }
  return utility::conversions::utf16_to_utf8(text);
}

inline wide_string to_wide(const std::string& text) {
  return utility::conversions::utf8_to_utf16(text);
}

}  // namespace ZRNConfigManager
