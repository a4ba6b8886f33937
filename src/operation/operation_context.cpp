/*
 * Holds the parts of an operation's context that need more than an accessor: the public key kept
 * for the operation, and the end of the operation itself. The first finish publishes the account
 * if one is kept, and from then on open refuses new work.
 */
#include "src/operation/operation_context.h"

#include <cassert>
#include <utility>

#include "src/base/tracing.h"
#include "src/operation/published_outcomes.h"
#include "src/outside/utc_clock.h"

namespace ZRNConfigManager {

int held_public_key::get(const store_read& read, wide_string* key) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!known_) {
    // A failing code is kept as well, so later calls repeat it without another read until
    // replace() is called. If the read throws, known_ stays false and the next call reads again.
    code_ = read(&key_);
    known_ = true;
  }
  if (code_ == 0) *key = key_;
  return code_;
}

void held_public_key::replace(const wide_string& key) {
  std::lock_guard<std::mutex> guard(lock_);
  key_ = key;
  // Clears the code of an earlier failed read, so get() hands out the new key.
  code_ = 0;
  known_ = true;
}

operation_context::operation_context(operation_kind kind, cancellation_token cancellation, bool recorded)
    : operation_context(kind, std::move(cancellation), recorded, hlv::clock::utc_seconds_now) {}

operation_context::operation_context(operation_kind kind, cancellation_token cancellation, bool recorded,
                                     utc_clock clock)
    : cancellation_(std::move(cancellation)), clock_(clock), outcomes_(kind, recorded) {}

int operation_context::finish(int code) {
  // The exchange is atomic, so only one call can see false and publish.
  if (finished_.exchange(true)) {
    ZRN_TRACE(1, config_store_manager, 502, "an operation finished twice; its second code {0:d} is not kept", code);
    assert(!"an operation context finished twice");
    return code;
  }
  if (outcomes_.kept()) published_ = publish_outcomes(outcomes_, code);
  return code;
}

bool operation_context::open() const {
  if (!finished_.load()) return true;
  ZRN_TRACE(1, config_store_manager, 501, "an operation was started on the context of one that has ended; refused");
  assert(!"an operation context reused after its operation ended");
  return false;
}

}  // namespace ZRNConfigManager
