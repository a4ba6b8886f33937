#include "bench/fleet/fleet_model.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>

#include "bench/fleet/simulated_clock.h"
#include "src/outside/utc_clock.h"
#include "src/store/sync_outcome.h"
#include "zrn/payload.h"
#include "zrn/return_codes.h"

namespace fleet {
namespace {

namespace rules = ZRNConfigManager::sync_schedule;
namespace codes = ZRNConfigManager::codes;
using ZRNConfigManager::periodic_sync_decision;

// The simulation's first second: 2024-01-01 00:00:00 UTC.
constexpr std::int64_t epoch = 1704067200;
constexpr std::int64_t day = 86400;
constexpr std::int64_t switched_on = 8 * 3600 + 1800;  // 08:30
constexpr std::int64_t switched_off = 18 * 3600;       // 18:00
constexpr std::int64_t switching_window = 1800;

// Sets the clock seam and reads it back, as the module reads it.
std::int64_t utc_at(std::int64_t seconds) {
  set_simulated_time(epoch + seconds);
  return hlv::clock::utc_seconds_now();
}

const incident* incident_at(std::int64_t at, const std::vector<incident>& incidents) {
  for (const incident& i : incidents)
    if (at >= i.begin && at < i.end) return &i;
  return nullptr;
}

// What the store manager's fetch of the one store gives: its code and the answer it saw.
int code_of(const incident* i) {
  if (i == nullptr) return codes::no_claimant;
  return i->kind == answer::failing_checks ? codes::outside_validity_window : codes::no_answer;
}

// Made once per thread and kind: a payload is costly to make, and the outcome only reads it.
const ZRNConfigManager::payload& answer_of(const incident* i) {
  const auto answered = [](std::int64_t retry_after) {
    ZRNConfigManager::payload answer;
    answer.fetch_status = 0;
    if (retry_after > 0) answer.retry_after = std::to_string(retry_after);
    return answer;
  };
  thread_local const ZRNConfigManager::payload plain = answered(0);
  thread_local std::map<std::int64_t, ZRNConfigManager::payload> overloaded;
  if (i == nullptr || i->kind != answer::overloaded) return plain;
  auto found = overloaded.find(i->retry_after);
  if (found == overloaded.end()) found = overloaded.emplace(i->retry_after, answered(i->retry_after)).first;
  return found->second;
}

}  // namespace

fleet::fleet(const fleet_options& options)
    : options_(options), clients_(static_cast<std::size_t>(options.clients)), random_(options.seed) {
  const std::int64_t interval = options.interval_ms / 1000;
  // The furthest a client is ever filed ahead: the interval and its largest spread, or a
  // night switched off.
  const std::int64_t lookahead = interval + interval / 10 + (options.office_hours ? day + 3600 : 0) + 180;
  ticking_.resize(static_cast<std::size_t>(lookahead / 60 + 2));
  static_assert(sizeof(client) == 16);
  if (options.office_hours) {
    switching_.resize(clients_.size());
    std::uniform_int_distribution<int> off(0, switching_window - 1);
    for (switching& w : switching_) w.off_offset = static_cast<std::uint16_t>(off(random_));
  }
}

void fleet::plan_synchronisations(std::int64_t begin, std::int64_t window, bool bootstrap,
                                  rules::success_kind kind) {
  std::uniform_int_distribution<std::int64_t> second(begin, begin + std::max<std::int64_t>(window, 1) - 1);
  for (std::size_t id = 0; id < clients_.size(); ++id) {
    const std::int64_t at = second(random_);
    planned_[at / 60].push_back({static_cast<std::uint32_t>(id), static_cast<std::uint8_t>(at % 60), bootstrap, kind});
    if (bootstrap && options_.office_hours)
      switching_[id].on_offset =
          static_cast<std::uint16_t>(std::clamp<std::int64_t>(at % day - switched_on, 0, switching_window - 1));
  }
}

void fleet::run_until(std::int64_t end, const std::vector<incident>& incidents) {
  const std::int64_t end_minute = (end + 59) / 60;
  if (static_cast<std::int64_t>(requests_.size()) < end_minute) requests_.resize(static_cast<std::size_t>(end_minute), 0);
  const std::size_t ring = ticking_.size();
  for (; minute_ < end_minute; ++minute_) {
    // Nothing is filed into this minute's list while it runs (every filing is for a later
    // minute, less than the list's count ahead), so it is run in place and kept for reuse.
    std::vector<std::uint32_t>& due = ticking_[static_cast<std::size_t>(minute_) % ring];
    for (std::size_t i = 0; i < due.size(); ++i) {
      // The clients of a minute lie anywhere in memory: asking for those a little ahead keeps
      // the run from waiting on each in turn.
      constexpr std::size_t ahead = 16;
      if (i + ahead < due.size()) __builtin_prefetch(&clients_[due[i + ahead]]);
      const std::uint32_t id = due[i];
      client& c = clients_[id];
      if (c.filed_minute != minute_) continue;  // filed again since, elsewhere
      c.filed_minute = -1;
      tick(id, minute_ * 60 + c.tick_second, incidents);
    }
    due.clear();
    const auto planned = planned_.find(minute_);
    if (planned == planned_.end()) continue;
    for (const struct planned& p : planned->second) {
      const std::int64_t at = minute_ * 60 + p.second;
      client& c = clients_[p.id];
      if (p.bootstrap) {
        c.started = true;
        c.tick_second = p.second;
      }
      // A caller's synchronisation of a client switched off would not happen.
      if (!c.started) continue;
      synchronise(p.id, at, incidents, p.kind, false);
      file(p.id, at);
    }
    planned_.erase(planned);
  }
}

void fleet::watch_recovery() {
  recovery_ = {};
  for (client& c : clients_) c.failing = false;
}

std::uint64_t fleet::requests_between(std::int64_t begin, std::int64_t end) const {
  const std::size_t first = static_cast<std::size_t>(std::max<std::int64_t>(begin / 60, 0));
  const std::size_t last = std::min(requests_.size(), static_cast<std::size_t>(std::max<std::int64_t>(end / 60, 0)));
  return first >= last ? 0 : std::accumulate(requests_.begin() + first, requests_.begin() + last, std::uint64_t{0});
}

periodic_sync_decision fleet::decide(const client& c, std::int64_t at) {
  ++decisions_;
  const std::int64_t now = utc_at(at);
  // What calculate_seconds_till_interval gives: seconds since the last sync minus the interval.
  const std::int64_t seconds_past_interval = (at - c.last_sync) - options_.interval_ms / 1000;
  periodic_sync_decision decision = rules::decide(
      options_.interval_ms, seconds_past_interval, {c.spread, c.failures, epoch + c.next_attempt}, now);
  decision.due_at -= epoch;
  return decision;
}

void fleet::tick(std::uint32_t id, std::int64_t at, const std::vector<incident>& incidents) {
  if (decide(clients_[id], at).kind != periodic_sync_decision::due) {
    ++early_wake_ups_;
  } else {
    synchronise(id, at, incidents, rules::success_kind::periodic, true);
  }
  file(id, at);
}

void fleet::synchronise(std::uint32_t id, std::int64_t at, const std::vector<incident>& incidents,
                        rules::success_kind kind, bool periodic) {
  client& c = clients_[id];
  const incident* now_failing = incident_at(at, incidents);
  // An answer outside its window is asked for once more before it is refused.
  requests_[static_cast<std::size_t>(at / 60)] += now_failing && now_failing->kind == answer::failing_checks ? 2 : 1;
  ZRNConfigManager::sync_outcome outcome;
  outcome.add(code_of(now_failing), answer_of(now_failing));
  if (!outcome.failed_for_schedule()) {
    const int failures_before = options_.respread ? c.failures : 0;
    c.spread = static_cast<std::int16_t>(rules::spread_after_success(
        options_.respread ? kind : rules::success_kind::periodic, failures_before, fraction()));
    c.last_sync = static_cast<std::int32_t>(at);
    c.failures = 0;
    if (c.failing) {
      c.failing = false;
      ++recovery_.clients_back;
      recovery_.last_back = std::max(recovery_.last_back, at);
    }
    return;
  }
  if (!c.failing) {
    c.failing = true;
    ++recovery_.clients_failed;
  }
  // A caller's synchronisation never adds to the backoff.
  if (!periodic) return;
  const std::int64_t now = utc_at(at);
  const int failures = std::min(c.failures + 1, rules::most_failures_counted);
  c.next_attempt = static_cast<std::int32_t>(
      rules::next_attempt_after_failure(failures, options_.interval_ms, outcome.longest_retry_after(now), fraction(),
                                        now) -
      epoch);
  c.failures = static_cast<std::uint8_t>(failures);
}

std::int64_t fleet::first_tick_from(std::uint32_t id, std::int64_t wanted) const {
  std::int64_t tick = wanted + ((clients_[id].tick_second - wanted % 60) % 60 + 60) % 60;
  if (!options_.office_hours) return tick;
  const switching& w = switching_[id];
  for (std::int64_t d = tick / day;; ++d) {
    const std::int64_t on = d * day + switched_on + w.on_offset, off = d * day + switched_off + w.off_offset;
    // The processor starts when the client is switched on; its first tick comes a minute later.
    if (tick < on + 60) return on + 60;
    if (tick <= off) return tick;
    tick = (d + 1) * day;
  }
}

void fleet::file(std::uint32_t id, std::int64_t at) {
  client& c = clients_[id];
  const std::int64_t tick = first_tick_from(id, std::max(at + 60, decide(c, at).due_at));
  const std::int64_t minute = tick / 60;
  if (minute <= minute_ || minute - minute_ >= static_cast<std::int64_t>(ticking_.size())) {
    std::fprintf(stderr, "fleet_simulator: client %u filed %lld minutes ahead, outside the simulation's window\n", id,
                 static_cast<long long>(minute - minute_));
    std::abort();
  }
  c.filed_minute = static_cast<std::int32_t>(minute);
  ticking_[static_cast<std::size_t>(minute) % ticking_.size()].push_back(id);
}

}  // namespace fleet
