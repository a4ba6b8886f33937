// A fleet of clients in simulated time: each runs the module's own due-time rules
// (src/store/sync_schedule.h) at the ticks of its own polling processor, reading "now" from
// the clock seam, against a service that is down for a while. No network, no sleeps.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace fleet {

struct scenario {
  std::int64_t clients = 10000;
  std::int64_t interval_ms = 21600000;
  // All clients bootstrap within the first minute; the outage starts this long after it: a
  // week of steady polling, at the moment the fleet without spread is due.
  std::int64_t outage_start = 7 * 24 * 3600;
  std::int64_t outage_length = 3600;
  // During the outage the service answers 503 with this Retry-After (seconds), or not at all.
  std::optional<std::int64_t> retry_after;
  bool backoff_and_spread = true;  // false: due when the interval has passed, retried every tick
  std::uint64_t seed = 1;
};

struct outcome {
  std::vector<std::uint32_t> requests_per_minute;  // from the bootstrap minute on
  std::int64_t outage_first_minute = 0;            // the outage's minutes: [first, end)
  std::int64_t outage_end_minute = 0;
  std::int64_t clients_that_failed = 0;
  // From the end of the outage until the last client that failed had synchronised again;
  // none when one had not by the end of the simulation.
  std::optional<std::int64_t> drain_seconds;
  std::int64_t decisions = 0;       // calls of the module's decision
  std::int64_t early_wake_ups = 0;  // ticks at which the decision was not due: 0 unless a bug
};

outcome simulate(const scenario& s);

}  // namespace fleet
