#include "zrn/polling_processor.h"

#include <cstring>
#include <new>
#include <system_error>
#include <utility>

#include "src/base/tracing.h"
#include "src/client/https_transport.h"
#include "src/polling/tick_source.h"
#include "src/util/utc_text.h"
#include "zrn/config_store_manager.h"

namespace ZRNConfigManager {

PollingProcessor::PollingProcessor(config_store_manager* manager, const char* name)
    : PollingProcessor(manager, name, std::make_unique<steady_tick_source>()) {}

PollingProcessor::PollingProcessor(const PollingProcessor& other)
    : PollingProcessor(other.store_manager, other.name) {}

PollingProcessor::PollingProcessor(config_store_manager* manager, const char* name, std::unique_ptr<tick_source> ticks)
    : worker(nullptr),
      exit_flag(false),
      name(name),
      store_manager(manager),
      last_message(nullptr),
      ticks(std::move(ticks)) {}

PollingProcessor::~PollingProcessor() {
  try {
    stop();
  } catch (const std::exception& failure) {
    ZRN_TRACE(1, polling_processor, 28, "stopping the processor while destroying it failed: {0:s}", failure.what());
  }
  discard_queued();
  delete last_message;
}

bool PollingProcessor::start() {
  std::lock_guard<std::mutex> lifecycle(lifecycle_mutex);
  if (worker == nullptr) {
    // Re-armed here, not on the worker, so that a stop right after this start still finds
    // the timer cancelled.
    ticks->rearm();
    worker = new std::thread(&PollingProcessor::worker_main, this);
    std::lock_guard<std::mutex> lock(queue_mutex);
    accepting_messages = true;
  }
  return true;
}

void PollingProcessor::worker_main() {
  ZRN_TRACE(4, polling_processor, 10, "worker thread of {0:s} started", name);
  exit_flag.store(false);
  std::thread timer;
  try {
    timer = std::thread(&PollingProcessor::timer_main, this);
  } catch (const std::system_error& failure) {
    // Without a timer the worker still serves user messages and the stop message.
    ZRN_TRACE(1, polling_processor, 26,
              "timer thread could not be created (error {0:d}); the worker runs without ticks", failure.code().value());
  }
  for (;;) {
    ProcessorMessage* message = take();
    if (message->kind == ProcessorMessage::msg_stop) {
      ZRN_TRACE(3, polling_processor, 15, "worker took the stop message");
      exit_flag.exchange(true);
      if (timer.joinable()) timer.join();
      delete message;
      discard_queued();
      return;
    }
    // An exception leaving this thread would end the process; a failed message is traced
    // and the worker goes on with the next one.
    try {
      if (message->kind == ProcessorMessage::msg_timer_tick) {
        on_tick();
      } else if (message->kind == ProcessorMessage::msg_user_data) {
        on_user_data(std::exchange(message->data, nullptr));
      } else {
        ZRN_TRACE(1, polling_processor, 17, "worker dropped a message of unknown kind {0:d}", message->kind);
      }
    } catch (const std::exception& failure) {
      ZRN_TRACE(1, polling_processor, 27, "worker dropped a message whose handling failed: {0:s}", failure.what());
    } catch (...) {
      ZRN_TRACE(1, polling_processor, 30,
                "worker dropped a message whose handling threw something other than a standard exception ({0:s})",
                "unknown exception");
    }
    delete message->data;
    delete message;
  }
}

void PollingProcessor::timer_main() {
  ZRN_TRACE(4, polling_processor, 18, "timer thread started");
  while (ticks->wait_for_tick()) {
    // A tick that cannot be allocated is skipped; the next one comes a minute later.
    if (auto* tick = new (std::nothrow) ProcessorMessage{ProcessorMessage::msg_timer_tick, nullptr}) push(tick, false);
    if (exit_flag.load()) break;
  }
  ZRN_TRACE(4, polling_processor, 19, "timer thread ended");
}

bool PollingProcessor::stop() {
  ZRN_TRACE(4, polling_processor, 20, "stop requested");
  std::lock_guard<std::mutex> lifecycle(lifecycle_mutex);
  if (worker == nullptr) return false;
  auto* stop_message = new ProcessorMessage{ProcessorMessage::msg_stop, nullptr};
  const std::size_t queued = push(stop_message, true);
  ZRN_TRACE(3, polling_processor, 21, "stop message put ahead of {0:d} queued messages", static_cast<int>(queued));
  // The timer ends its wait now instead of after the rest of its minute. A tick it queues
  // meanwhile lands behind the stop message and is discarded.
  ticks->cancel();
  {
    // A synchronisation under way would otherwise finish every request it has left, each
    // up to its deadline.
    transfer_cancellation cancel_requests;
    worker->join();
  }
  ZRN_TRACE(3, polling_processor, 22, "worker thread ended");
  delete worker;
  worker = nullptr;
  ZRN_TRACE(4, polling_processor, 23, "processor stopped");
  return true;
}

void PollingProcessor::post_msg(const UserData* data) {
  ZRN_TRACE(4, polling_processor, 24, "user message posted");
  if (data == nullptr) {
    ZRN_TRACE(1, polling_processor, 29, "null user message refused");
    return;
  }
  if (exit_flag.load()) return;
  auto* message = new ProcessorMessage{ProcessorMessage::msg_user_data, const_cast<UserData*>(data)};
  {
    std::lock_guard<std::mutex> lock(queue_mutex);
    // Tested under the lock: once the worker has taken a stop message it empties the queue
    // under this lock, and a message added after that would never be freed.
    if (!accepting_messages || exit_flag.load()) {
      message->data = nullptr;
      delete message;
      return;
    }
    queue.push_back(message);
    ZRN_TRACE(4, polling_processor, 25, "user message queued");
  }
  queue_cv.notify_one();
}

std::size_t PollingProcessor::push(ProcessorMessage* message, bool to_front) {
  std::size_t queued = 0;
  {
    std::lock_guard<std::mutex> lock(queue_mutex);
    queued = queue.size();
    if (to_front) {
      queue.push_front(message);
    } else {
      queue.push_back(message);
    }
  }
  queue_cv.notify_one();
  return queued;
}

ProcessorMessage* PollingProcessor::take() {
  std::unique_lock<std::mutex> lock(queue_mutex);
  queue_cv.wait(lock, [this] { return !queue.empty(); });
  ProcessorMessage* message = queue.front();
  queue.pop_front();
  return message;
}

void PollingProcessor::on_tick() {
  ZRN_TRACE(3, polling_processor, 11, "timer tick: is a synchronisation due?");
  if (store_manager == nullptr) return;
  const periodic_sync_decision decision = store_manager->decide_periodic_sync();
  switch (decision.kind) {
    case periodic_sync_decision::due:
      ZRN_TRACE(3, polling_processor, 12, "synchronisation due: {0:s} synchronises every known store", name);
      // Failures are reported by its code and traced there, and kept for tools as its outcomes.
      store_manager->run_periodic_sync();
      break;
    case periodic_sync_decision::waiting:
      ZRN_TRACE(3, polling_processor, 40, "not due until {0:s} UTC", utc_text(decision.due_at));
      break;
    case periodic_sync_decision::backing_off:
      ZRN_TRACE(3, polling_processor, 41, "backing off until {0:s} UTC after {1:d} failed periodic synchronisations",
                utc_text(decision.due_at), decision.failures);
      break;
    default:
      ZRN_TRACE(3, polling_processor, 42,
                "not due: nothing scheduled (kind {0:d}: 0 interval 0, 1 never synchronised, 2 unreadable last sync)",
                static_cast<int>(decision.kind));
      break;
  }
}

void PollingProcessor::on_user_data(UserData* data) {
  std::unique_ptr<UserData> owned(data);
  delete last_message;
  last_message = nullptr;
  ZRN_TRACE(3, polling_processor, 13, "user message received: {0:s}", owned->message);
  ZRN_TRACE(3, polling_processor, 14, "user message recorded by {0:s}", name);
  last_message = new std::string(owned->message);
}

void PollingProcessor::discard_queued() {
  std::lock_guard<std::mutex> lock(queue_mutex);
  accepting_messages = false;
  for (ProcessorMessage* message : queue) {
    delete message->data;
    delete message;
  }
  queue.clear();
  ZRN_TRACE(3, polling_processor, 16, "{0:s} discarded the messages still queued", name);
}

std::thread::id PollingProcessor::get_thread_id() const {
  std::lock_guard<std::mutex> lifecycle(lifecycle_mutex);
  return worker != nullptr ? worker->get_id() : std::this_thread::get_id();
}

std::thread::id PollingProcessor::get_current_thread_id() { return std::this_thread::get_id(); }

bool PollingProcessor::operator==(const PollingProcessor& other) const {
  const bool same_name = name == other.name || (name != nullptr && other.name != nullptr && std::strcmp(name, other.name) == 0);
  if (!same_name || exit_flag.load() != other.exit_flag.load()) return false;
  if (this == &other) return true;
  // Both locks at once, in one order whichever side asks, so two comparisons cannot deadlock.
  std::scoped_lock lifecycles(lifecycle_mutex, other.lifecycle_mutex);
  return worker == other.worker;
}

}  // namespace ZRNConfigManager
