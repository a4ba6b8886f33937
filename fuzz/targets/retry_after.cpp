// Retry-After values as a service may send them: reading one never fails on any text, and the
// wait it leads to after a failed periodic synchronisation stays between one tick and the
// polling interval, whatever it says.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "src/store/retry_after.h"
#include "src/store/sync_schedule.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::int64_t now = 1704067200;  // 2024-01-01 00:00:00 UTC
  constexpr std::int64_t interval_ms = 21600000;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::optional<std::int64_t> wait = ZRNConfigManager::retry_after_seconds(text, now);
  if (wait && text.find_first_not_of(" \t0123456789") == std::string::npos && *wait < 0) __builtin_trap();
  const std::int64_t next = ZRNConfigManager::sync_schedule::next_attempt_after_failure(1, interval_ms, wait, 0.0, now);
  if (next < now + ZRNConfigManager::sync_schedule::tick_seconds || next > now + interval_ms / 1000) __builtin_trap();
  return 0;
}
