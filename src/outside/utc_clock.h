// The module's view of the wall clock. The shipped library links the system clock; unit
// tests link a clock they set (tests/support/fake_clock), so no test waits for time to pass.
#pragma once

#include <cstdint>

namespace hlv::clock {

// Whole seconds since 1970-01-01 00:00 UTC, truncated.
std::int64_t utc_seconds_now();

}  // namespace hlv::clock
