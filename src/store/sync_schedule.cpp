/*
 * Works out when a periodic synchronisation is due, from plain numbers and a random fraction
 * supplied by the caller. The spread drawn after a success and the attempt time drawn after a
 * failure come back to decide through stored_schedule, which weighs one against the other.
 * Intervals arrive in milliseconds and are cut to whole seconds before use; no state is kept
 * between calls.
 */
#include "src/store/sync_schedule.h"

#include <algorithm>

namespace ZRNConfigManager::sync_schedule {
namespace {

// A whole number in [0, span] from a fraction in [0, 1); a fraction at or beyond either
// end (1.0 from rounding, say) gives that end.
std::int64_t scaled(double fraction, std::int64_t span) {
  // Written as a negation so that NaN gives 0 too. The factor span + 1 gives each whole number an
  // equal share: with span 9, 0.95 gives 9, and 1.0 would give 10 but for the min.
  if (!(fraction > 0)) return 0;
  return std::min(span, static_cast<std::int64_t>(fraction * static_cast<double>(span + 1)));
}

std::int64_t interval_seconds(std::int64_t interval_ms) { return std::max<std::int64_t>(interval_ms / 1000, 0); }

}  // namespace

periodic_sync_decision decide(std::int64_t interval_ms, std::int64_t seconds_past_interval,
                              const stored_schedule& schedule, std::int64_t now) {
  periodic_sync_decision decision;
  decision.failures = schedule.failures;
  // Multiplied before dividing, or whole-number division would lose the spread: 3600 s with a
  // spread of 500 gives 180 s.
  const std::int64_t spread =
      interval_ms > 0 ? interval_seconds(interval_ms) * schedule.spread / spread_units : 0;
  // The first two terms give the last sync plus the interval. At 100 s past the interval, a spread
  // of 180 s leaves 80 s to wait.
  const std::int64_t interval_due = now - seconds_past_interval + spread;
  // The backoff only ever delays: a longer interval set meanwhile still counts.
  if (interval_ms > 0 && schedule.failures > 0 && schedule.next_attempt > now && schedule.next_attempt > interval_due) {
    decision.kind = periodic_sync_decision::backing_off;
    decision.due_at = schedule.next_attempt;
  } else {
    decision.kind = now >= interval_due ? periodic_sync_decision::due : periodic_sync_decision::waiting;
    decision.due_at = interval_due;
  }
  return decision;
}

bool plausible_next_attempt(std::int64_t next_attempt, std::int64_t interval_ms, std::int64_t now) {
  // A time already past is accepted, since it merely means that the attempt is due.
  return next_attempt <= now || next_attempt - now <= interval_seconds(interval_ms);
}

bool readable_spread(int spread) { return spread >= smallest_spread && spread <= largest_spread; }

bool respreads(success_kind kind, int failures_before) {
  return kind == success_kind::caller || failures_before > 0;
}

int spread_after_success(success_kind kind, int failures_before, double fraction) {
  // Stopping at -9999 keeps the due time after the success: for 3600 s the spread is -3599 s,
  // leaving one second.
  if (respreads(kind, failures_before)) return -static_cast<int>(scaled(fraction, spread_units - 1));
  return static_cast<int>(scaled(fraction, largest_spread));
}

std::int64_t backoff_ceiling(int failures, std::int64_t interval_ms) {
  // The clamp keeps the shift count valid and the product within 64 bits. Three failures give 120
  // << 2 = 480 s; six give 3840 s, cut to 3600 or the interval.
  const int doublings = std::clamp(failures - 1, 0, most_failures_counted);
  return std::min({first_ceiling_seconds << doublings, longest_ceiling_seconds, interval_seconds(interval_ms)});
}

std::int64_t retry_after_floor(std::optional<std::int64_t> retry_after, std::int64_t interval_ms) {
  return retry_after ? std::clamp<std::int64_t>(*retry_after, 0, interval_seconds(interval_ms)) : 0;
}

std::int64_t next_attempt_after_failure(int failures, std::int64_t interval_ms, std::optional<std::int64_t> retry_after,
                                        double fraction, std::int64_t now) {
  const std::int64_t ceiling = backoff_ceiling(failures, interval_ms);
  // An interval under a minute has a ceiling below the tick; taking the smaller keeps the span of
  // the draw from going negative.
  const std::int64_t shortest = std::min(tick_seconds, ceiling);
  const std::int64_t floor = retry_after_floor(retry_after, interval_ms);
  if (floor == 0) return now + shortest + scaled(fraction, ceiling - shortest);
  // Never below floor, so the room left for the draw is at least 0. With a ceiling of 3600 s, a
  // floor of 3000 s leaves a draw of up to 600 s; a floor of 7200 s leaves none.
  const std::int64_t longest = std::max(floor, std::min(longest_ceiling_seconds, interval_seconds(interval_ms)));
  // A Retry-After shorter than a tick still waits the tick, as every other failure does.
  return now + std::max(shortest, floor + scaled(fraction, std::min(ceiling, longest - floor)));
}

}  // namespace ZRNConfigManager::sync_schedule
