// The inside of PollingProcessor: its worker and timer threads, its queue's handling, its
// life cycle and what a tick does. The exported class (include/zrn/polling_processor.h) keeps
// its members and forwards every operation here; the engine works on those members, lent to
// it when the processor is made.
//
// While it runs, the processor's periodic synchronisations run with a cancellation of its
// own (given to its manager's engine), which its stop cancels: a stop ends the poller's own
// synchronisation at once, and never another caller's operation.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "src/base/cancellation.h"
#include "src/operation/published_outcomes.h"
#include "src/polling/tick_source.h"
#include "zrn/polling_processor.h"

namespace ZRNConfigManager {

// The exported processor's members, which its engine works on.
struct processor_members {
  std::thread*& worker;
  std::deque<ProcessorMessage*>& queue;
  std::mutex& queue_mutex;
  std::condition_variable& queue_cv;
  std::atomic<bool>& exit_flag;
  const char*& name;
  config_store_manager*& store_manager;
  std::string*& last_message;
};

class polling_engine {
 public:
  // With the standard one-minute ticks.
  explicit polling_engine(processor_members members);
  polling_engine(const polling_engine&) = delete;
  polling_engine& operator=(const polling_engine&) = delete;
  // Stops the processor when it runs and frees what is still queued.
  ~polling_engine();

  // Ticks from `ticks` from the next start on; the module's tests fire them by hand.
  void use_ticks(std::unique_ptr<tick_source> ticks);

  // What the processor's operations do (see the exported class).
  bool start();
  bool stop();
  void post_msg(const UserData* data);
  std::thread::id thread_id() const;
  // Whether both processors have the same worker thread object (or both none).
  bool same_worker(const polling_engine& other) const;

 private:
  void worker_main();
  void timer_main();
  // Returns how many messages were queued before this one.
  std::size_t push(ProcessorMessage* message, bool to_front);
  ProcessorMessage* take();
  void on_tick();
  // The tick's periodic synchronisation: its code, and its account when one was kept.
  int run_periodic_sync(published_account& account);
  void on_user_data(UserData* data);
  void discard_queued();

  processor_members m_;
  std::unique_ptr<tick_source> ticks_;
  // Serialises start, stop and the readers of `worker`; held by stop while it joins, so a
  // start or stop that comes meanwhile waits for the worker to be gone.
  mutable std::mutex lifecycle_mutex_;
  // Whether post_msg may queue: set by start, cleared once the worker has taken a stop
  // message. Guarded by queue_mutex, so post_msg never reads `worker`.
  bool accepting_messages_ = false;
  // The cancellation of this run's periodic synchronisations, made by start (under the
  // lifecycle lock) before the worker that reads it.
  std::unique_ptr<cancellation_source> run_cancellation_;
  // Ticks of this run, counted on the worker from its start.
  std::uint64_t ticks_this_run_ = 0;
};

}  // namespace ZRNConfigManager
