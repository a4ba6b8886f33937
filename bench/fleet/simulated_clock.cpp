// The clock seam, linked in place of the system clock: the simulation sets the time.
#include "bench/fleet/simulated_clock.h"

#include "src/outside/utc_clock.h"

namespace fleet {
namespace {

thread_local std::int64_t simulated_now = 0;

}  // namespace

void set_simulated_time(std::int64_t utc_seconds) { simulated_now = utc_seconds; }

}  // namespace fleet

namespace hlv::clock {

std::int64_t utc_seconds_now() { return fleet::simulated_now; }

}  // namespace hlv::clock
