// UTC times as the settings store keeps them: ISO 8601 basic text of whole seconds,
// "20240101T060000", without a zone suffix.
#pragma once

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace ZRNConfigManager {

inline std::string utc_text(std::int64_t utc_seconds) {
  return boost::posix_time::to_iso_string(boost::posix_time::from_time_t(static_cast<std::time_t>(utc_seconds)));
}

// No value for a text in any other form (a bare date included) or for a special value.
inline std::optional<std::int64_t> utc_seconds_of(const std::string& text) {
  try {
    const boost::posix_time::ptime time = boost::posix_time::from_iso_string(text);
    if (time.is_special()) return std::nullopt;
    return (time - boost::posix_time::from_time_t(0)).total_seconds();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace ZRNConfigManager
