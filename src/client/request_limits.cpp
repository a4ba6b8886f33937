// The bounds of a request as the environment sets them, read once per process.
#include <cstdlib>

#include "zrn/requester.h"

namespace ZRNConfigManager {

namespace {

long positive_setting(const char* name, long fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  return *end == '\0' && value > 0 ? value : fallback;
}

}  // namespace

request_limits request_limits::from_environment() {
  static const request_limits read = [] {
    request_limits limits;
    limits.connect_timeout_ms = positive_setting("HLV_CONNECT_TIMEOUT_MS", limits.connect_timeout_ms);
    limits.total_timeout_ms = positive_setting("HLV_REQUEST_TIMEOUT_MS", limits.total_timeout_ms);
    limits.max_body_bytes = static_cast<std::size_t>(
        positive_setting("HLV_MAX_BODY_BYTES", static_cast<long>(limits.max_body_bytes)));
    limits.max_header_bytes = static_cast<std::size_t>(
        positive_setting("HLV_MAX_HEADER_BYTES", static_cast<long>(limits.max_header_bytes)));
    return limits;
  }();
  return read;
}

}  // namespace ZRNConfigManager
