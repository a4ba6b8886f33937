// A clock that tests set. Linking hlv_fake_clock in place of the system clock makes
// hlv::clock::utc_seconds_now() answer the time set here (the system time until the first
// call of set_fake_utc_seconds).
#pragma once

#include <cstdint>

namespace hlv::clock {

// Seconds since 1970-01-01 00:00 UTC. Safe to call while other threads read the clock.
void set_fake_utc_seconds(std::int64_t seconds);
// From now on each read answers one second more than the read before, starting at `first`:
// what a second boundary between two reads looks like, at every read.
void set_fake_utc_seconds_ticking(std::int64_t first);

}  // namespace hlv::clock
