#include "src/entry/export_edge.h"

#include <algorithm>

namespace ZRNConfigManager::exports {

void trace_escaped_exception(entry_point where, const char* what) noexcept {
  // The trace itself must not throw out of a noexcept edge.
  try {
    ZRN_TRACE(1, config_manager_interface, static_cast<std::uint16_t>(where), what);
  } catch (...) {
  }
}

bool copy_bounded(const wide_string& text, zrn_wchar* buffer, int capacity) noexcept {
  if (buffer == nullptr || capacity <= 0) return false;
  if (text.size() >= static_cast<unsigned int>(capacity)) {
    buffer[0] = 0;
    return false;
  }
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = 0;
  return true;
}

}  // namespace ZRNConfigManager::exports
