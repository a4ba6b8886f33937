/*
 * Waits out one spacing per tick; a cancel sticks, so later waits return false at once until
 * rearm.
 */
#include "src/polling/tick_source.h"

namespace ZRNConfigManager {

steady_tick_source::steady_tick_source(std::chrono::steady_clock::duration spacing) : spacing(spacing) {}

bool steady_tick_source::wait_for_tick() {
  using clock = std::chrono::steady_clock;
  const clock::time_point now = clock::now();
  // Capped because adding a huge spacing to `now` would overflow.
  const clock::time_point deadline = now > clock::time_point::max() - spacing ? clock::time_point::max() : now + spacing;
  std::unique_lock<std::mutex> lock(mutex);
  // wait_until sleeps again after an early wake-up until the deadline or a cancel.
  return !cancelled_cv.wait_until(lock, deadline, [this] { return cancelled; });
}

void steady_tick_source::cancel() {
  {
    // Set under the lock, so a waiter between its test and its sleep cannot miss the notification.
    std::lock_guard<std::mutex> lock(mutex);
    cancelled = true;
  }
  cancelled_cv.notify_all();
}

void steady_tick_source::rearm() {
  std::lock_guard<std::mutex> lock(mutex);
  cancelled = false;
}

}  // namespace ZRNConfigManager
