// What ends one operation early. Whoever starts an operation holds its cancellation_source;
// everything the operation waits on (its requests above all) watches the source's token, so
// cancelling one operation leaves every other operation of the process alone.
//
// Threads: a source may be cancelled, and its tokens read and watched, from any threads at
// once. Cancelling is for good: a source never becomes uncancelled.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace ZRNConfigManager {

class cancellation_token {
  struct state;

 public:
  // A token that is never cancelled: the operation runs to its end.
  cancellation_token() = default;

  bool cancelled() const;

  // Calls `wake` when the token is cancelled after this call, until the watch ends. `wake`
  // runs on the cancelling thread: it must be quick and must not block. A token cancelled
  // before the call does not call it, so a watcher tests cancelled() after starting to watch.
  class watch {
   public:
    watch() = default;
    watch(watch&& other) noexcept;
    watch& operator=(watch&& other) noexcept;
    ~watch();

   private:
    friend class cancellation_token;
    std::shared_ptr<state> state_;
    std::uint64_t id_ = 0;
  };
  watch on_cancel(std::function<void()> wake) const;

 private:
  friend class cancellation_source;
  std::shared_ptr<state> state_;
};

class cancellation_source {
 public:
  cancellation_source();
  // A source that is also cancelled when `parent` is.
  explicit cancellation_source(const cancellation_token& parent);
  cancellation_source(const cancellation_source&) = delete;
  cancellation_source& operator=(const cancellation_source&) = delete;

  cancellation_token token() const;
  void cancel();

 private:
  cancellation_token token_;
  cancellation_token::watch parent_watch_;
};

// Cancelled when the module is unloaded: the token of every operation a caller started. Only
// the unload cancels a caller's operation; the poller's stop cancels its own alone.
cancellation_source& module_unload_cancellation();

}  // namespace ZRNConfigManager
