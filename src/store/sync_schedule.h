// When the next periodic synchronisation is due: the rules alone, on plain numbers, with no
// settings store, clock or random source of their own. The store manager feeds them what
// the settings store holds; the fleet simulator (bench/fleet) feeds them simulated clients.
//
// After a success the next synchronisation waits the polling interval plus a spread of up
// to a tenth of it, drawn once per success, so that clients set up together drift apart.
// After a periodic synchronisation that reached no store, the next attempt waits a draw
// between one tick and a ceiling that doubles with each consecutive failure, from two
// minutes up to the interval but never beyond an hour (full jitter), and never less than a
// Retry-After the service sent (itself capped at the interval). A success ends the backoff.
// The hour bounds how long a client stays away from a service that is back: with the
// interval as the only bound, an hour's outage left clients away for up to five hours
// (bench/fleet), while an hour still keeps a long outage's load to about one request per
// client in thirty minutes.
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
// The spread is kept in ten-thousandths of the interval, at most a tenth of it.
inline constexpr int spread_units = 10000;
inline constexpr int largest_spread = 1000;
// Failures are counted up to here: the ceiling reached its bound long before, so further
// failures change nothing.
inline constexpr int most_failures_counted = 32;

// The schedule the settings store keeps beside the last sync, already checked: spread in
// [0, largest_spread]; failures in [0, most_failures_counted], with next_attempt meaningful
// only when failures > 0.
struct stored_schedule {
  int spread = 0;
  int failures = 0;
  std::int64_t next_attempt = 0;  // UTC seconds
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

// The spread of a new success, from a fraction drawn uniformly in [0, 1).
int spread_after_success(double fraction);

// The ceiling of the wait after `failures` (>= 1) consecutive failures, in seconds.
std::int64_t backoff_ceiling(int failures, std::int64_t interval_ms);

// When the next attempt is due after the `failures`-th (>= 1) consecutive failure at `now`:
// a wait drawn from `fraction` (uniform in [0, 1)) between one tick and the ceiling, and
// at least `retry_after` seconds when the service asked for it, capped at the interval.
std::int64_t next_attempt_after_failure(int failures, std::int64_t interval_ms, std::optional<std::int64_t> retry_after,
                                        double fraction, std::int64_t now);

}  // namespace ZRNConfigManager::sync_schedule
