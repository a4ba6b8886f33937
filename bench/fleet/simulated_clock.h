// Simulated UTC time for the module's clock seam (hlv::clock::utc_seconds_now), one per
// thread, so that fleets run side by side on several threads.
#pragma once

#include <cstdint>

namespace fleet {

void set_simulated_time(std::int64_t utc_seconds);

}  // namespace fleet
