// UTF-8 for the terminal, UTF-16 for the module. The SDK's conversions are strict, so a
// text that is not valid UTF-8 raises here, before it reaches the module.
#pragma once

#include <cpprest/asyncrt_utils.h>

#include <string>

#include "zrn/wide_text.h"

namespace zrnctl {

inline std::string to_utf8(const ZRNConfigManager::wide_string& text) {
  return utility::conversions::utf16_to_utf8(text);
}

inline ZRNConfigManager::wide_string to_wide(const std::string& text) {
  return utility::conversions::utf8_to_utf16(text);
}

}  // namespace zrnctl
