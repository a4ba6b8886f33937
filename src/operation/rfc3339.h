// Times in the outcomes that tools read: RFC 3339 in UTC, whole seconds ("2024-01-01T06:00:00Z").
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace ZRNConfigManager {

inline std::string rfc3339(std::int64_t utc_seconds) {
  const std::time_t seconds = static_cast<std::time_t>(utc_seconds);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

}  // namespace ZRNConfigManager
