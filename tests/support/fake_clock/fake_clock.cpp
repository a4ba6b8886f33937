#include "tests/support/fake_clock/fake_clock.h"

#include <atomic>
#include <chrono>

#include "src/outside/utc_clock.h"

namespace hlv::clock {
namespace {

std::atomic<bool> fake_set{false};
std::atomic<std::int64_t> fake_seconds{0};
std::atomic<bool> ticking{false};

}  // namespace

void set_fake_utc_seconds(std::int64_t seconds) {
  ticking.store(false);
  fake_seconds.store(seconds);
  fake_set.store(true);
}

void set_fake_utc_seconds_ticking(std::int64_t first) {
  set_fake_utc_seconds(first);
  ticking.store(true);
}

std::int64_t utc_seconds_now() {
  if (fake_set.load()) return ticking.load() ? fake_seconds.fetch_add(1) : fake_seconds.load();
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace hlv::clock
