/*
 * Lets one party end an operation that others are waiting on. A source, its tokens and their
 * watches share one state: cancelling sets its flag and then calls the registered wake functions.
 * A source made from a parent token keeps a watch on the parent, so cancelling passes down the
 * chain.
 */
#include "src/base/cancellation.h"

#include <atomic>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace ZRNConfigManager {

struct cancellation_token::state {
  std::atomic<bool> cancelled{false};
  std::mutex lock;  // for the watchers alone, never held while one is called
  std::uint64_t next_id = 1;
  std::map<std::uint64_t, std::function<void()>> watchers;

  void cancel() {
    // Only the first call gets past this line, so a wake function is called at most once.
    if (cancelled.exchange(true)) return;
    std::vector<std::function<void()>> to_wake;
    {
      std::lock_guard<std::mutex> guard(lock);
      // The flag is already set here, so a watcher added too late for this copy finds cancelled()
      // true when it tests after registering.
      for (auto& entry : watchers) to_wake.push_back(entry.second);
    }
    for (const auto& wake : to_wake) wake();
  }
};

bool cancellation_token::cancelled() const { return state_ && state_->cancelled.load(std::memory_order_acquire); }

cancellation_token::watch cancellation_token::on_cancel(std::function<void()> wake) const {
  // Declared before the guard so that, if emplace throws, the lock is released before the
  // destructor of `made` takes it.
  watch made;
  if (!state_) return made;  // never cancelled: nothing to watch
  std::lock_guard<std::mutex> guard(state_->lock);
  made.state_ = state_;
  made.id_ = state_->next_id++;
  state_->watchers.emplace(made.id_, std::move(wake));
  return made;
}

cancellation_token::watch::watch(watch&& other) noexcept
    : state_(std::move(other.state_)), id_(std::exchange(other.id_, 0)) {}

cancellation_token::watch& cancellation_token::watch::operator=(watch&& other) noexcept {
  if (this != &other) {
    // Takes over the old registration and removes it when the block ends.
    watch ended(std::move(*this));
    state_ = std::move(other.state_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

cancellation_token::watch::~watch() {
  if (!state_) return;
  std::lock_guard<std::mutex> guard(state_->lock);
  state_->watchers.erase(id_);
}

cancellation_source::cancellation_source() { token_.state_ = std::make_shared<cancellation_token::state>(); }

cancellation_source::cancellation_source(const cancellation_token& parent) : cancellation_source() {
  // The watcher holds the state weakly: a parent that outlives this source must not keep it.
  std::weak_ptr<cancellation_token::state> own = token_.state_;
  parent_watch_ = parent.on_cancel([own] {
    // The parent's cancel may have copied this function before the source was destroyed; lock()
    // then gives null and nothing happens.
    if (auto state = own.lock()) state->cancel();
  });
  // Covers a parent cancelled before the watch began, which never calls the function. If both
  // paths run, the second cancel returns at once.
  if (parent.cancelled()) cancel();
}

cancellation_token cancellation_source::token() const { return token_; }

void cancellation_source::cancel() { token_.state_->cancel(); }

cancellation_source& module_unload_cancellation() {
  static cancellation_source* const made = new cancellation_source;  // never destroyed: used during exit
  return *made;
}

}  // namespace ZRNConfigManager
