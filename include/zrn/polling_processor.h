// The background re-synchronisation: a worker thread that takes messages from a queue one at
// a time, and a timer thread that queues a tick every 60 seconds. On each tick the worker
// asks its manager what is due (decide_periodic_sync, the answer behind can_fire_job_now),
// traces the decision (due; not due until a time; backing off until a time after a number
// of failures) and, when due, synchronises every stored store (run_periodic_sync) on the
// worker thread. Its stop ends that synchronisation's requests at once; it never ends an
// operation another thread runs on the same manager.
//
// Threads: start, stop, post_msg and the destructor run on the caller's thread; any number
// of threads may start and stop one processor at once (each start or stop waits for the one
// in progress), but stop must not be called on the worker thread (nothing the worker calls
// leads back to it). The queue's lock is held only to add or remove a message, never while
// one is acted on.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "zrn/export.h"
#include "zrn/update_processor_interface.h"

namespace ZRNConfigManager {

class config_store_manager;
class polling_engine;

// A caller's message to the worker, which records its text as the last message.
struct ZRN_API UserData {
  std::string message;
};

// One entry of the worker's queue; whoever queues it allocates it, the worker frees it.
struct ProcessorMessage {
  enum kind_t : int { msg_stop = 1, msg_user_data = 2, msg_timer_tick = 3 };
  int kind;
  UserData* data;  // owned; set for msg_user_data only
};

class ZRN_API PollingProcessor : public update_processor_interface {
 public:
  // A stopped processor. Borrows `manager` (null: ticks do nothing) and `name` (used in
  // traces and by operator==); the creator keeps both alive for the processor's life.
  PollingProcessor(config_store_manager* manager, const char* name);
  // A stopped processor for the same manager and name, with the standard one-minute timer
  // and no last message: a copy never shares or controls the original's threads.
  PollingProcessor(const PollingProcessor& other);
  PollingProcessor& operator=(const PollingProcessor&) = delete;
  // Stops the processor first when it runs.
  ~PollingProcessor() override;

  // Starts the worker (which starts the timer); a second start while running changes
  // nothing. Always true; a thread that cannot be created raises std::system_error.
  bool start() override;
  // Asks the worker to stop and waits until it has finished the message in hand; queued
  // messages behind it are discarded and the timer stops without waiting out its minute.
  // False when there was no worker.
  bool stop() override;
  // Queues a user message while the worker runs and takes ownership of `data`; otherwise
  // (not running, stopping, or a null pointer) does nothing and `data` stays the caller's.
  void post_msg(const UserData* data);

  // The worker's identifier, or the caller's own when there is no worker.
  std::thread::id get_thread_id() const;
  static std::thread::id get_current_thread_id();
  // Same name text, same worker thread object (or both none) and the same exit state.
  bool operator==(const PollingProcessor& other) const;

 protected:
  std::thread* worker;
  std::deque<ProcessorMessage*> queue;
  std::mutex queue_mutex;
  std::condition_variable queue_cv;
  std::atomic<bool> exit_flag;
  const char* name;
  config_store_manager* store_manager;
  std::string* last_message;  // owned; written and read on the worker thread

  // The module's own inside of this processor, opaque here: every operation forwards to it.
  std::unique_ptr<polling_engine> engine;
};

}  // namespace ZRNConfigManager
