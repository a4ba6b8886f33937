/*
 * Gives whole seconds since the system clock's epoch, dropping the fraction.
 */
#include <chrono>

#include "src/outside/utc_clock.h"

namespace hlv::clock {

std::int64_t utc_seconds_now() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace hlv::clock
