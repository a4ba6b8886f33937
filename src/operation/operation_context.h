// What one operation of the store engine (a bootstrap, a discovery, a forced or periodic
// synchronisation) runs with, passed down explicitly to each of its steps: its cancellation,
// the account of what it did for tools, its clock, and what it read or wrote once for all its
// stores.
//
// Made by whoever starts the operation: the manager's slot for a caller's operation (ended
// only by the module's unload), the poller for its periodic synchronisation (ended by its
// stop). A context serves one operation: once finished it refuses further work.
//
// Threads: the operation's own thread notes the account and finishes it; the threads that
// fetch for the operation read its cancellation and clock, which are safe to share.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "src/base/cancellation.h"
#include "src/operation/operation_kind.h"
#include "src/operation/operation_outcomes.h"
#include "src/operation/published_outcomes.h"
#include "zrn/wide_text.h"

namespace ZRNConfigManager {

// UTC seconds since 1970.
using utc_clock = std::int64_t (*)();

// The settings store's public key as one operation holds it: read from the store once (before
// the operation's fetches begin, or at its first check) and replaced by any key a fetch of the
// operation brings, so that its answers are checked without reading the store again. Shared by
// the operation's fetch threads; the lock is held for the copy, and for the one read.
class held_public_key {
 public:
  // What the settings store answers for the key: its code, and the key on 0.
  using store_read = std::function<int(wide_string* key)>;
  // The code and key of the first read through `read`, or of the last replace().
  int get(const store_read& read, wide_string* key);
  void replace(const wide_string& key);

 private:
  std::mutex lock_;
  bool known_ = false;
  int code_ = 0;
  wide_string key_;
};

// What an operation's successes have written to the settings store so far, noted on its own
// thread: each success records the time of the last sync and the polling interval, which are
// written again only when they change, and the first success the schedule of the next
// periodic synchronisation (the settings store keeps only the last value written).
struct success_record {
  std::optional<wide_string> last_sync;
  std::optional<long> polling_interval;
  bool schedule = false;
};

class operation_context {
 public:
  // `recorded`: its account replaces the previous one of its kind for tools when it finishes.
  operation_context(operation_kind kind, cancellation_token cancellation, bool recorded);
  operation_context(operation_kind kind, cancellation_token cancellation, bool recorded, utc_clock clock);
  operation_context(const operation_context&) = delete;
  operation_context& operator=(const operation_context&) = delete;

  operation_kind kind() const { return outcomes_.kind(); }
  const cancellation_token& cancellation() const { return cancellation_; }
  bool cancelled() const { return cancellation_.cancelled(); }
  std::int64_t now() const { return clock_(); }
  operation_outcomes& outcomes() { return outcomes_; }
  // Whether this is the polling processor's periodic synchronisation, whose successes keep the
  // schedule's cadence unless they end a backoff (any other operation's re-spread it).
  bool periodic() const { return kind() == operation_kind::periodic_synchronisation; }
  // The failed periodic synchronisations that a success of this operation ended (0 while none
  // has), noted on the operation's own thread.
  int backoff_ended_after() const { return backoff_ended_after_; }
  void note_backoff_ended(int failures) { backoff_ended_after_ = failures; }
  held_public_key& public_key() { return public_key_; }
  success_record& recorded() { return recorded_; }

  // Ends the operation with `code`, publishing its account when recorded; returns `code`.
  int finish(int code);
  // The account as finish published it; null before, or when none was kept.
  const published_account& account() const { return published_; }
  // True while the operation runs. An operation started on a finished context is a bug of
  // the module: asserted in debug builds, refused with a level-1 trace otherwise.
  bool open() const;

 private:
  cancellation_token cancellation_;
  utc_clock clock_;
  operation_outcomes outcomes_;
  int backoff_ended_after_ = 0;
  held_public_key public_key_;
  success_record recorded_;
  std::atomic<bool> finished_{false};
  published_account published_;
};

}  // namespace ZRNConfigManager
