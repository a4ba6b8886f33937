#include "src/polling/polling_engine.h"

#include <new>
#include <system_error>
#include <utility>

#include "src/base/tracing.h"
#include "src/operation/published_outcomes.h"
#include "src/store/store_engine.h"
#include "src/util/utc_text.h"
#include "zrn/config_store_manager.h"
#include "zrn/return_codes.h"

namespace ZRNConfigManager {

polling_engine::polling_engine(processor_members members)
    : m_(members), ticks_(std::make_unique<steady_tick_source>()) {}

polling_engine::~polling_engine() {
  try {
    stop();
  } catch (const std::exception& failure) {
    ZRN_TRACE(1, polling_processor, 28, "stopping the processor while destroying it failed: {0:s}", failure.what());
  }
  discard_queued();
}

void polling_engine::use_ticks(std::unique_ptr<tick_source> ticks) {
  std::lock_guard<std::mutex> lifecycle(lifecycle_mutex_);
  ticks_ = std::move(ticks);
}

bool polling_engine::start() {
  std::lock_guard<std::mutex> lifecycle(lifecycle_mutex_);
  if (m_.worker == nullptr) {
    // Re-armed here, not on the worker, so that a stop right after this start still finds
    // the timer cancelled.
    ticks_->rearm();
    // A new run, with a cancellation of its own that the unload also ends; the manager's
    // periodic synchronisations take it until the stop.
    run_cancellation_ = std::make_unique<cancellation_source>(module_unload_cancellation().token());
    if (m_.store_manager != nullptr) store_engine::of(*m_.store_manager).poll_with(run_cancellation_->token());
    ticks_this_run_ = 0;
    m_.worker = new std::thread(&polling_engine::worker_main, this);
    std::lock_guard<std::mutex> lock(m_.queue_mutex);
    accepting_messages_ = true;
  }
  return true;
}

void polling_engine::worker_main() {
  ZRN_TRACE(4, polling_processor, 10, "worker thread of {0:s} started", m_.name);
  m_.exit_flag.store(false);
  std::thread timer;
  try {
    timer = std::thread(&polling_engine::timer_main, this);
  } catch (const std::system_error& failure) {
    // Without a timer the worker still serves user messages and the stop message.
    ZRN_TRACE(1, polling_processor, 26,
              "timer thread could not be created (error {0:d}); the worker runs without ticks", failure.code().value());
  }
  for (;;) {
    ProcessorMessage* message = take();
    if (message->kind == ProcessorMessage::msg_stop) {
      ZRN_TRACE(3, polling_processor, 15, "worker took the stop message");
      m_.exit_flag.exchange(true);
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

void polling_engine::timer_main() {
  ZRN_TRACE(4, polling_processor, 18, "timer thread started");
  while (ticks_->wait_for_tick()) {
    // A tick that cannot be allocated is skipped; the next one comes a minute later.
    if (auto* tick = new (std::nothrow) ProcessorMessage{ProcessorMessage::msg_timer_tick, nullptr}) push(tick, false);
    if (m_.exit_flag.load()) break;
  }
  ZRN_TRACE(4, polling_processor, 19, "timer thread ended");
}

bool polling_engine::stop() {
  ZRN_TRACE(4, polling_processor, 20, "stop requested");
  std::lock_guard<std::mutex> lifecycle(lifecycle_mutex_);
  if (m_.worker == nullptr) return false;
  auto* stop_message = new ProcessorMessage{ProcessorMessage::msg_stop, nullptr};
  const std::size_t queued = push(stop_message, true);
  ZRN_TRACE(3, polling_processor, 21, "stop message put ahead of {0:d} queued messages", static_cast<int>(queued));
  // The timer ends its wait now instead of after the rest of its minute. A tick it queues
  // meanwhile lands behind the stop message and is discarded.
  ticks_->cancel();
  // A periodic synchronisation under way would otherwise finish every request it has left,
  // each up to its deadline. Only this run's: a caller's operation goes on.
  run_cancellation_->cancel();
  m_.worker->join();
  if (m_.store_manager != nullptr) store_engine::of(*m_.store_manager).poll_with(module_unload_cancellation().token());
  ZRN_TRACE(3, polling_processor, 22, "worker thread ended");
  delete m_.worker;
  m_.worker = nullptr;
  ZRN_TRACE(4, polling_processor, 23, "processor stopped");
  return true;
}

void polling_engine::post_msg(const UserData* data) {
  ZRN_TRACE(4, polling_processor, 24, "user message posted");
  if (data == nullptr) {
    ZRN_TRACE(1, polling_processor, 29, "null user message refused");
    return;
  }
  if (m_.exit_flag.load()) return;
  auto* message = new ProcessorMessage{ProcessorMessage::msg_user_data, const_cast<UserData*>(data)};
  {
    std::lock_guard<std::mutex> lock(m_.queue_mutex);
    // Tested under the lock: once the worker has taken a stop message it empties the queue
    // under this lock, and a message added after that would never be freed.
    if (!accepting_messages_ || m_.exit_flag.load()) {
      message->data = nullptr;
      delete message;
      return;
    }
    m_.queue.push_back(message);
    ZRN_TRACE(4, polling_processor, 25, "user message queued");
  }
  m_.queue_cv.notify_one();
}

std::size_t polling_engine::push(ProcessorMessage* message, bool to_front) {
  std::size_t queued = 0;
  {
    std::lock_guard<std::mutex> lock(m_.queue_mutex);
    queued = m_.queue.size();
    if (to_front) {
      m_.queue.push_front(message);
    } else {
      m_.queue.push_back(message);
    }
  }
  m_.queue_cv.notify_one();
  return queued;
}

ProcessorMessage* polling_engine::take() {
  std::unique_lock<std::mutex> lock(m_.queue_mutex);
  m_.queue_cv.wait(lock, [this] { return !m_.queue.empty(); });
  ProcessorMessage* message = m_.queue.front();
  m_.queue.pop_front();
  return message;
}

void polling_engine::on_tick() {
  ZRN_TRACE(3, polling_processor, 11, "timer tick: is a synchronisation due?");
  if (m_.store_manager == nullptr) return;
  const periodic_sync_decision decision = m_.store_manager->decide_periodic_sync();
  // Kept for tools at the tick itself, and for a due one again once its synchronisation ends.
  const std::uint64_t tick = ++ticks_this_run_;
  publish_processor_tick(m_.name, tick, decision);
  switch (decision.kind) {
    case periodic_sync_decision::due: {
      ZRN_TRACE(3, polling_processor, 12, "synchronisation due: {0:s} synchronises every known store", m_.name);
      // Failures are reported by its code and traced there, and kept for tools as its outcomes.
      published_account account;
      int code = codes::bad_argument;
      try {
        code = run_periodic_sync(account);
      } catch (...) {
        publish_processor_sync(tick, code, account);  // ended, as the worker's trace tells
        throw;
      }
      publish_processor_sync(tick, code, account);
      break;
    }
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

int polling_engine::run_periodic_sync(published_account& account) {
  store_engine* own = store_engine::of_own_type(*m_.store_manager);
  // A subclass's synchronisation is its slot's; the manager's engine gives it this run's
  // cancellation all the same (poll_with).
  if (own == nullptr) return m_.store_manager->run_periodic_sync();
  operation_context context(operation_kind::periodic_synchronisation, run_cancellation_->token(), true);
  const int code = context.finish(own->run_periodic_sync(context));
  account = context.account();
  return code;
}

void polling_engine::on_user_data(UserData* data) {
  std::unique_ptr<UserData> owned(data);
  delete m_.last_message;
  m_.last_message = nullptr;
  ZRN_TRACE(3, polling_processor, 13, "user message received: {0:s}", owned->message);
  ZRN_TRACE(3, polling_processor, 14, "user message recorded by {0:s}", m_.name);
  m_.last_message = new std::string(owned->message);
}

void polling_engine::discard_queued() {
  std::lock_guard<std::mutex> lock(m_.queue_mutex);
  accepting_messages_ = false;
  for (ProcessorMessage* message : m_.queue) {
    delete message->data;
    delete message;
  }
  m_.queue.clear();
  ZRN_TRACE(3, polling_processor, 16, "{0:s} discarded the messages still queued", m_.name);
}

std::thread::id polling_engine::thread_id() const {
  std::lock_guard<std::mutex> lifecycle(lifecycle_mutex_);
  return m_.worker != nullptr ? m_.worker->get_id() : std::this_thread::get_id();
}

bool polling_engine::same_worker(const polling_engine& other) const {
  // Both locks at once, in one order whichever side asks, so two comparisons cannot deadlock.
  std::scoped_lock lifecycles(lifecycle_mutex_, other.lifecycle_mutex_);
  return m_.worker == other.m_.worker;
}

}  // namespace ZRNConfigManager
