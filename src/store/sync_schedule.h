// When the next periodic synchronisation is due: the rules alone, on plain numbers, with no
// settings store, clock or random source of their own. The store manager feeds them what
// the settings store holds; the fleet simulator (bench/fleet) feeds them simulated clients.
//
// After a success of the polling processor's own synchronisation the next one waits the
// polling interval plus a spread of up to a tenth of it, drawn once per success, so that
// clients keep drifting apart. After any other success (a bootstrap, by store or by e-mail,
// or a caller's synchronisation) and after the success that ends a backoff, the next one is
// due at a point drawn uniformly over (0, interval] after it instead: those are the moments
// at which many clients synchronise together (a fleet set up in one morning, a fleet-wide
// forced synchronisation, the clients coming back after an outage), and a tenth of spread
// per success takes weeks to pull such a bunch apart, while a draw over the whole interval
// spreads it at once, and only ever brings a synchronisation forward.
//
// After a periodic synchronisation that brought no store up to date, the next attempt waits a
// draw between one tick and a ceiling that doubles with each consecutive failure, from two
// minutes up to the interval but never beyond an hour (full jitter). A Retry-After from the
// service (capped at the interval) is a floor with the draw above it: the service's wait
// plus a random part of the step, so that the clients it holds back do not all return in the
// same minute; the sum stays within the longest step unless the service's wait alone is
// longer. The hour bounds how long a client stays away from a service that is back: with the
// interval as the only bound, an hour's outage left clients away for up to five hours, while
// an hour still keeps a long outage's load to about one request per client in thirty minutes.
#pragma once

#include <cstdint>
#include <optional>

#include "zrn/periodic_sync_decision.h"

namespace ZRNConfigManager::sync_schedule {

// The polling processor's tick, named here alone: the spacing of its timer
// (src/polling/tick_source.h), and so the shortest wait after a failure.
inline constexpr std::int64_t tick_seconds = 60;
// The ceiling of the wait after the first failure; each further failure doubles it, up to
// the interval and at most to the longest ceiling.
inline constexpr std::int64_t first_ceiling_seconds = 120;
inline constexpr std::int64_t longest_ceiling_seconds = 3600;
// The spread is kept in ten-thousandths of the interval, added to it: up to a tenth after an
// ordinary success, and down to almost minus the whole interval after a re-spread. A stored
// value in [smallest_spread, largest_spread] is read as it is (an older version wrote only
// 0 to largest_spread, which reads as it did); anything else counts as no spread.
inline constexpr int spread_units = 10000;
inline constexpr int largest_spread = 1000;
inline constexpr int smallest_spread = -spread_units;
// Failures are counted up to here: the ceiling reached its bound long before, so further
// failures change nothing.
inline constexpr int most_failures_counted = 32;

// The schedule the settings store keeps beside the last sync, already checked: spread in
// [smallest_spread, largest_spread]; failures in [0, most_failures_counted], with
// next_attempt meaningful only when failures > 0.
struct stored_schedule {
  int spread = 0;
  int failures = 0;
  std::int64_t next_attempt = 0;  // UTC seconds
};

// Which synchronisation a success belongs to, for the spread it draws.
enum class success_kind {
  periodic,  // the polling processor's own
  caller,    // a bootstrap (by store or by e-mail) or a caller's synchronisation
};

// The decision at `now` (UTC seconds) for a non-zero interval and a readable last sync;
// seconds_past_interval is the seconds since the last sync minus the interval, as
// config_store_manager::calculate_seconds_till_interval computes it. A negative interval
// is due at every tick, with neither spread nor backoff, as before either existed.
periodic_sync_decision decide(std::int64_t interval_ms, std::int64_t seconds_past_interval,
                              const stored_schedule& schedule, std::int64_t now);

// Whether a stored next attempt can have come from these rules: no further ahead of `now`
// than one interval. Anything else (an edited value, a clock set back) is not a backoff,
// so a client never waits longer than that.
bool plausible_next_attempt(std::int64_t next_attempt, std::int64_t interval_ms, std::int64_t now);

// Whether a stored spread is one these rules (or an older version's) can have written.
bool readable_spread(int spread);

// Whether a success re-spreads the next periodic synchronisation over the interval: a
// caller's success always does, the processor's own when it ends a backoff, that is, when
// `failures_before` (the stored count, already checked) is positive.
bool respreads(success_kind kind, int failures_before);

// The spread a success stores, from a fraction drawn uniformly in [0, 1): in
// [0, largest_spread] for an ordinary success; for a re-spread in [1 - spread_units, 0], so
// that the next synchronisation falls in (0, interval] after the success.
int spread_after_success(success_kind kind, int failures_before, double fraction);

// The ceiling of the wait after `failures` (>= 1) consecutive failures, in seconds.
std::int64_t backoff_ceiling(int failures, std::int64_t interval_ms);

// The least wait a Retry-After of `retry_after` seconds imposes: itself, bounded to
// [0, interval]; 0 for none (a date in the past asks for nothing).
std::int64_t retry_after_floor(std::optional<std::int64_t> retry_after, std::int64_t interval_ms);

// When the next attempt is due after the `failures`-th (>= 1) consecutive failure at `now`,
// from `fraction` (uniform in [0, 1)): without a floor, a wait between one tick and the
// ceiling; with the Retry-After floor R, R plus a draw between 0 and the ceiling, the sum
// within the longest ceiling (or the interval, when shorter) unless R alone reaches it, and
// never less than one tick.
std::int64_t next_attempt_after_failure(int failures, std::int64_t interval_ms, std::optional<std::int64_t> retry_after,
                                        double fraction, std::int64_t now);

}  // namespace ZRNConfigManager::sync_schedule
