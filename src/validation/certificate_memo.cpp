/*
 * Remembers the verdicts of key texts that passed their certificate check. keep stamps a verdict
 * with its UTC day and stores it under the lock; find scans the same deque and gives back the leaf
 * key only while trust store, day and validity span still match. A stale entry stays until a later
 * keep replaces it or pushes it out.
 */
#include "src/validation/certificate_memo.h"

#include <algorithm>
#include <utility>

namespace ZRNConfigManager {
namespace {

constexpr std::int64_t seconds_per_day = 86400;

// Days since 1970 (UTC), rounding towards the past also before it.
std::int64_t utc_day(std::int64_t seconds) {
  // Plain division would put second -1 in day 0; this gives -((1 + 86399) / 86400) = -1.
  return seconds >= 0 ? seconds / seconds_per_day : -((-seconds + seconds_per_day - 1) / seconds_per_day);
}

bool holds(const certificate_memo::verdict& passed, std::int64_t now) {
  return passed.valid_from <= now && now <= passed.valid_until;
}

}  // namespace

certificate_memo& certificate_memo::process() {
  static certificate_memo* memo = new certificate_memo;  // never destroyed: checks may run during exit
  return *memo;
}

std::optional<std::string> certificate_memo::find(const std::string& text, const void* trust_store,
                                                  std::int64_t now) {
  std::lock_guard<std::mutex> guard(lock_);
  for (const entry& remembered : entries_) {
    if (remembered.text != text) continue;
    if (remembered.trust_store != trust_store || remembered.day != utc_day(now) || !holds(remembered.passed, now))
      return std::nullopt;
    return remembered.passed.public_key_info;
  }
  return std::nullopt;
}

void certificate_memo::keep(const std::string& text, const void* trust_store, std::int64_t now, verdict passed) {
  if (!holds(passed, now)) return;
  std::lock_guard<std::mutex> guard(lock_);
  // find stops at the first match, so a text may occur only once; erasing it first also spares
  // another entry from eviction.
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [&](const entry& e) { return e.text == text; }),
                 entries_.end());
  if (entries_.size() == capacity) entries_.pop_front();
  entries_.push_back(entry{text, trust_store, utc_day(now), std::move(passed)});
}

}  // namespace ZRNConfigManager
