// A millisecond count as text for traces, e.g. 90061001 -> "25 Hours : 1 Minutes : 1 Seconds :
// 1 Milliseconds". Hours are not reduced modulo 24; every division truncates toward zero, so
// each part of a negative count carries its own "-".
#pragma once

#include <cstdint>
#include <string>

namespace ZRNConfigManager {

inline std::string format_duration(std::int64_t milliseconds) {
  const std::int64_t total_seconds = milliseconds / 1000;
  const std::int64_t total_minutes = total_seconds / 60;
  return std::to_string(total_minutes / 60) + " Hours : " + std::to_string(total_minutes % 60) + " Minutes : " +
         std::to_string(total_seconds % 60) + " Seconds : " + std::to_string(milliseconds % 1000) + " Milliseconds";
}

}  // namespace ZRNConfigManager
