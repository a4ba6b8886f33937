// What the polling processor's timer thread waits on between two ticks. The processor uses
// steady_tick_source; the module's tests give it one they fire by hand.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "src/store/sync_schedule.h"

namespace ZRNConfigManager {

class tick_source {
 public:
  virtual ~tick_source() = default;
  // Blocks until the next tick is due: true then, false once cancel() has been called.
  virtual bool wait_for_tick() = 0;
  // Ends the current wait and every later one with false, until rearm(). Any thread.
  virtual void cancel() = 0;
  // Makes waits block again; called before a timer thread is started.
  virtual void rearm() = 0;
};

// A tick `spacing` after the previous wait began, on the steady clock, so changes of the
// wall clock never move ticks. Waiting is a condition-variable wait, so cancel() ends it at
// once instead of after the rest of the spacing.
class steady_tick_source final : public tick_source {
 public:
  static constexpr std::chrono::seconds standard_spacing{sync_schedule::tick_seconds};

  explicit steady_tick_source(std::chrono::steady_clock::duration spacing = standard_spacing);

  bool wait_for_tick() override;
  void cancel() override;
  void rearm() override;

 private:
  const std::chrono::steady_clock::duration spacing;
  std::mutex mutex;
  std::condition_variable cancelled_cv;
  bool cancelled = false;
};

}  // namespace ZRNConfigManager
