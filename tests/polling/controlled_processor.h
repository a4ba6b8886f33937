// A polling processor whose ticks the test fires by hand, and a manager that records what
// the worker asks of it. Every wait is on an event, never on a fixed sleep.
#pragma once

#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "src/polling/polling_engine.h"
#include "src/polling/tick_source.h"
#include "zrn/config_store_manager.h"
#include "zrn/polling_processor.h"

namespace ZRNConfigManager::testing {

// Hands each fired tick to one wait, and lets a test see how far the timer has got. A tick fired
// while nobody waits stays in pending, so firing before the timer is ready loses nothing.
class manual_ticks : public tick_source {
 public:
  bool wait_for_tick() override {
    std::unique_lock<std::mutex> lock(mutex);
    ++waits;
    waiting_threads.insert(std::this_thread::get_id());
    changed.notify_all();
    // The wait releases the mutex, so the test can fire, cancel or count while the timer is
    // blocked.
    changed.wait(lock, [this] { return cancelled || pending > 0; });
    // Cancellation wins over ticks still pending and leaves them there: after fire(3), one wait
    // and a cancel, two remain, and a wait after rearm would take them.
    if (cancelled) return false;
    --pending;
    return true;
  }
  void cancel() override {
    std::lock_guard<std::mutex> lock(mutex);
    cancelled = true;
    changed.notify_all();
  }
  void rearm() override {
    std::lock_guard<std::mutex> lock(mutex);
    // Only the flag is reset; pending, waits and the thread ids run on across a restart.
    cancelled = false;
  }

  void fire(int count = 1) {
    std::lock_guard<std::mutex> lock(mutex);
    pending += count;
    // The timer and the test's waiters share one condition variable with different predicates, so
    // waking a single one could pick the wrong thread.
    changed.notify_all();
  }
  // Returns once the timer has begun its n-th wait, that is, has queued n - 1 ticks.
  void await_waits(int n) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return waits >= n; });
  }
  void await_cancelled() {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [this] { return cancelled; });
  }
  std::size_t timer_threads() {
    std::lock_guard<std::mutex> lock(mutex);
    return waiting_threads.size();
  }

 private:
  std::mutex mutex;
  std::condition_variable changed;
  int pending = 0;
  int waits = 0;
  bool cancelled = false;
  std::set<std::thread::id> waiting_threads;
};

class recording_manager : public config_store_manager {
 public:
  // No requester is needed: the three overrides below touch only the state recorded here.
  recording_manager() : config_store_manager(static_cast<IRequester*>(nullptr)) {}

  int bootstrap_config_store(std::set<wide_string>*) override {
    std::lock_guard<std::mutex> lock(mutex);
    ++forced;
    return 0;
  }

  periodic_sync_decision decide_periodic_sync() override {
    std::lock_guard<std::mutex> lock(mutex);
    ++asks;
    changed.notify_all();
    return {due ? periodic_sync_decision::due : periodic_sync_decision::off};
  }
  int run_periodic_sync() override {
    std::unique_lock<std::mutex> lock(mutex);
    // Counted and announced before the hold, so await_syncs returns while the synchronisation is
    // still in progress, and one that throws is counted too.
    ++syncs;
    sync_threads.push_back(std::this_thread::get_id());
    // Set before the hold, so a set_due made while the synchronisation is held is not overwritten
    // when it ends.
    due = due_after_sync;
    changed.notify_all();
    changed.wait(lock, [this] { return !holding; });
    if (throw_in_sync) throw std::runtime_error("sync failed");
    return 0;
  }

  // A synchronisation is due; after one, it is due again only when `again`.
  void set_due(bool now, bool again) {
    std::lock_guard<std::mutex> lock(mutex);
    due = now;
    due_after_sync = again;
  }
  void hold_syncs(bool hold) {
    std::lock_guard<std::mutex> lock(mutex);
    holding = hold;
    changed.notify_all();
  }
  void make_syncs_throw() {
    std::lock_guard<std::mutex> lock(mutex);
    throw_in_sync = true;
  }
  void await_asks(int n) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return asks >= n; });
  }
  void await_syncs(int n) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return syncs >= n; });
  }
  int ask_count() {
    std::lock_guard<std::mutex> lock(mutex);
    return asks;
  }
  int forced_count() {
    std::lock_guard<std::mutex> lock(mutex);
    return forced;
  }
  int sync_count() {
    std::lock_guard<std::mutex> lock(mutex);
    return syncs;
  }
  std::vector<std::thread::id> threads_of_syncs() {
    std::lock_guard<std::mutex> lock(mutex);
    return sync_threads;
  }

 private:
  std::mutex mutex;
  std::condition_variable changed;
  int asks = 0;
  int syncs = 0;
  int forced = 0;
  bool due = false;
  bool due_after_sync = false;
  bool holding = false;
  bool throw_in_sync = false;
  std::vector<std::thread::id> sync_threads;
};

class controlled_processor : public PollingProcessor {
 public:
  // The engine takes ownership of the ticks while manual keeps a plain pointer for the test. The
  // hand-over happens in the constructor, before any start could make a timer wait.
  controlled_processor(config_store_manager* manager, const char* name)
      : PollingProcessor(manager, name), manual(new manual_ticks) {
    engine->use_ticks(std::unique_ptr<tick_source>(manual));
  }

  manual_ticks& ticks() { return *manual; }
  bool running() const { return worker != nullptr; }
  // Read only after an event that follows the worker's handling of the message.
  const std::string* recorded_message() const { return last_message; }

 private:
  manual_ticks* manual;  // owned by the engine
};

}  // namespace ZRNConfigManager::testing
