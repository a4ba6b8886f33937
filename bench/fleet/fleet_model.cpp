#include "bench/fleet/fleet_model.h"

#include <algorithm>
#include <random>
#include <string>

#include "bench/fleet/simulated_clock.h"
#include "src/outside/utc_clock.h"
#include "src/store/retry_after.h"
#include "src/store/sync_schedule.h"

namespace fleet {
namespace {

namespace rules = ZRNConfigManager::sync_schedule;
using ZRNConfigManager::periodic_sync_decision;

// The simulation's first second: 2024-01-01 00:00:00 UTC.
constexpr std::int64_t epoch = 1704067200;

// What one client's settings store holds about its schedule, and when its processor ticks.
struct client {
  std::int64_t last_sync = 0;  // UTC seconds
  std::int64_t next_attempt = 0;
  std::int32_t failures = 0;
  std::int16_t spread = 0;
  std::uint8_t tick_second = 0;  // its processor ticks at this second of every minute
  bool waiting_for_recovery = false;
};

class fleet_run {
 public:
  explicit fleet_run(const scenario& s)
      : s(s),
        interval_seconds(s.interval_ms / 1000),
        outage_begin(epoch + s.outage_start),
        outage_end(epoch + s.outage_start + s.outage_length),
        // Whole minutes, and long enough for the longest wait after the outage: one interval,
        // and an hour more.
        horizon(epoch + (s.outage_start + s.outage_length + interval_seconds + 3600 + 59) / 60 * 60),
        clients(static_cast<std::size_t>(s.clients)),
        due_in_minute(static_cast<std::size_t>((horizon - epoch) / 60)),
        random(s.seed) {
    result.requests_per_minute.assign(due_in_minute.size(), 0);
    result.outage_first_minute = s.outage_start / 60;
    result.outage_end_minute = (s.outage_start + s.outage_length + 59) / 60;
  }

  outcome run() {
    std::uniform_int_distribution<int> second_of_minute(0, 59);
    for (std::size_t id = 0; id < clients.size(); ++id) {
      // Bootstrapped together, within one minute; the processor starts with it.
      client& c = clients[id];
      c.tick_second = static_cast<std::uint8_t>(second_of_minute(random));
      const std::int64_t now = at(epoch + c.tick_second);
      ++result.requests_per_minute[0];
      succeed(c, now);
      schedule(id, now);
    }
    for (std::size_t minute = 0; minute < due_in_minute.size(); ++minute) {
      std::vector<std::uint32_t> ticking;
      ticking.swap(due_in_minute[minute]);
      for (std::uint32_t id : ticking) tick(id, static_cast<std::int64_t>(minute));
    }
    if (recovered == result.clients_that_failed)
      result.drain_seconds = std::max<std::int64_t>(drained_at - outage_end, 0);
    return result;
  }

 private:
  // Sets the clock seam and reads it back, as the module reads it.
  static std::int64_t at(std::int64_t utc_seconds) {
    set_simulated_time(utc_seconds);
    return hlv::clock::utc_seconds_now();
  }

  double fraction() { return std::generate_canonical<double, 53>(random); }

  rules::stored_schedule stored(const client& c) const {
    return {c.spread, c.failures, c.next_attempt};
  }

  // The processor's question at a tick: the decision can_fire_job_now answers from.
  periodic_sync_decision decide(const client& c, std::int64_t now) {
    ++result.decisions;
    // What calculate_seconds_till_interval gives: seconds since the last sync minus the interval.
    const std::int64_t seconds_past_interval = (now - c.last_sync) - interval_seconds;
    return rules::decide(s.interval_ms, seconds_past_interval, stored(c), now);
  }

  void succeed(client& c, std::int64_t now) {
    c.last_sync = now;
    c.spread = s.backoff_and_spread ? static_cast<std::int16_t>(rules::spread_after_success(fraction())) : 0;
    c.failures = 0;
  }

  void fail(client& c, std::int64_t now) {
    if (!s.backoff_and_spread) return;  // nothing recorded: due again at the next tick
    std::optional<std::int64_t> retry_after;
    if (s.retry_after) retry_after = ZRNConfigManager::retry_after_seconds(std::to_string(*s.retry_after), now);
    c.failures = std::min(c.failures + 1, rules::most_failures_counted);
    c.next_attempt = rules::next_attempt_after_failure(c.failures, s.interval_ms, retry_after, fraction(), now);
  }

  void tick(std::uint32_t id, std::int64_t minute) {
    client& c = clients[id];
    const std::int64_t now = at(epoch + minute * 60 + c.tick_second);
    if (decide(c, now).kind != periodic_sync_decision::due) {
      ++result.early_wake_ups;
      schedule(id, now);
      return;
    }
    ++result.requests_per_minute[static_cast<std::size_t>(minute)];
    if (now >= outage_begin && now < outage_end) {
      if (!c.waiting_for_recovery) ++result.clients_that_failed;
      c.waiting_for_recovery = true;
      fail(c, now);
    } else {
      if (c.waiting_for_recovery) {
        c.waiting_for_recovery = false;
        drained_at = std::max(drained_at, now);
        ++recovered;
      }
      succeed(c, now);
    }
    schedule(id, now);
  }

  // Files the client under the first of its ticks after `now` at which it is due; the
  // processor's ticks in between would find nothing due, so they are not simulated.
  void schedule(std::size_t id, std::int64_t now) {
    const client& c = clients[id];
    const periodic_sync_decision decision = decide(c, now);
    const std::int64_t next_tick = now + 60;
    const std::int64_t wanted = std::max(next_tick, decision.due_at);
    const std::int64_t minute = (wanted - epoch - c.tick_second + 59) / 60;
    if (epoch + minute * 60 + c.tick_second >= horizon) return;
    due_in_minute[static_cast<std::size_t>(minute)].push_back(static_cast<std::uint32_t>(id));
  }

  const scenario& s;
  const std::int64_t interval_seconds;
  const std::int64_t outage_begin, outage_end, horizon;
  std::vector<client> clients;
  std::vector<std::vector<std::uint32_t>> due_in_minute;
  std::mt19937_64 random;
  outcome result;
  std::int64_t drained_at = 0;
  std::int64_t recovered = 0;
};

}  // namespace

outcome simulate(const scenario& s) { return fleet_run(s).run(); }

}  // namespace fleet
