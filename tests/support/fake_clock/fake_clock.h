// A clock that tests set. Linking hlv_fake_clock in place of the system clock makes
// hlv::clock::utc_seconds_now() answer the time set here (the system time until the first
// call of set_fake_utc_seconds).
#pragma once

#include <cstdint>

namespace hlv::clock {

// Seconds since 1970-01-01 00:00 UTC. Safe to call while other threads read the clock.
void set_fake_utc_seconds(std::int64_t seconds);

}  // namespace hlv::clock
