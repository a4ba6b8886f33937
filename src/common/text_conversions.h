// UTF-8 <-> UTF-16 through the REST SDK's conversions, which are strict: invalid input
// throws std::range_error (or the SDK's own std::exception subclass).
#pragma once

#include <cpprest/asyncrt_utils.h>

#include <string>

#include "zrn/wide_text.h"

namespace ZRNConfigManager {

inline std::string to_utf8(const wide_string& text) {
  return utility::conversions::utf16_to_utf8(text);
}

inline wide_string to_wide(const std::string& text) {
  return utility::conversions::utf8_to_utf16(text);
}

}  // namespace ZRNConfigManager
