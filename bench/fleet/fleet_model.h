// A fleet of clients in simulated time: each runs the module's own rules at the ticks of its
// own polling processor, reading "now" from the clock seam: the due time
// (src/store/sync_schedule.h), what a synchronisation's answers count as for the schedule
// (src/store/sync_outcome.h) and the service's Retry-After (src/store/retry_after.h). The
// service answers genuinely except during incidents. No network, no sleeps.
//
// A fleet is a plain value: a copy continues independently, which is how one quiet fleet is
// forked into many incident placements.
#pragma once

#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "src/store/sync_schedule.h"

namespace fleet {

// How the service answers a store's request.
enum class answer {
  genuine,
  none,            // no answer at all
  overloaded,      // 503 with a Retry-After
  failing_checks,  // a document outside its validity window: asked once more, then refused
};

struct incident {
  std::int64_t begin = 0, end = 0;  // seconds since the simulation's start
  answer kind = answer::none;
  std::int64_t retry_after = 0;  // seconds, of an overloaded answer
};

struct fleet_options {
  std::int64_t clients = 1000000;
  std::int64_t interval_ms = 21600000;
  // Each client is switched on at its own minute of 08:30-09:00 every day (its processor
  // starting then) and off at its own minute of 18:00-18:30; else always on.
  bool office_hours = false;
  // False: every success draws the processor's ordinary spread, as the rules did before a
  // success could re-spread.
  bool respread = true;
  std::uint64_t seed = 1;
};

// The clients that failed since watch_recovery(), and their return.
struct recovery {
  std::int64_t clients_failed = 0;
  std::int64_t clients_back = 0;  // of those, synchronised since
  std::int64_t last_back = 0;     // when the last of them did (seconds)
};

class fleet {
 public:
  explicit fleet(const fleet_options& options);

  // Every client synchronises once at a random second of [begin, begin + window): a
  // bootstrap, with which its processor starts (office hours: at that minute every day),
  // or a caller's synchronisation of its stored stores. `kind` is what the rules are told.
  void plan_synchronisations(std::int64_t begin, std::int64_t window, bool bootstrap,
                             ZRNConfigManager::sync_schedule::success_kind kind);
  // Runs every tick and planned synchronisation before `end` (rounded up to a minute),
  // against a service that answers as `incidents` say.
  void run_until(std::int64_t end, const std::vector<incident>& incidents);
  // Starts counting the clients that fail from here on.
  void watch_recovery();

  std::int64_t now() const { return minute_ * 60; }
  std::int64_t clients() const { return static_cast<std::int64_t>(clients_.size()); }
  std::int64_t interval_seconds() const { return options_.interval_ms / 1000; }
  const std::vector<std::uint32_t>& requests_per_minute() const { return requests_; }
  std::uint64_t requests_between(std::int64_t begin, std::int64_t end) const;  // seconds, whole minutes
  const struct recovery& recovery() const { return recovery_; }
  std::int64_t decisions() const { return decisions_; }
  // Ticks at which a client filed as due was not: 0 unless the simulation has a bug.
  std::int64_t early_wake_ups() const { return early_wake_ups_; }

 private:
  // Sixteen bytes, so that a million clients stay close to the processor's caches.
  struct client {
    std::int32_t last_sync = 0;  // seconds since the simulation's start
    std::int32_t next_attempt = 0;
    std::int32_t filed_minute = -1;  // the one minute whose tick list holds it; -1: none
    std::int16_t spread = 0;
    std::uint8_t failures = 0;
    std::uint8_t tick_second : 6;
    bool started : 1;  // its processor runs (after its bootstrap)
    bool failing : 1;  // failed since watch_recovery() and not back yet
    client() : tick_second(0), started(false), failing(false) {}
  };
  // Office hours: when each client is switched on (seconds after 08:30) and off (after 18:00).
  struct switching {
    std::uint16_t on_offset = 0, off_offset = 0;
  };

  void tick(std::uint32_t id, std::int64_t at, const std::vector<incident>& incidents);
  void synchronise(std::uint32_t id, std::int64_t at, const std::vector<incident>& incidents,
                   ZRNConfigManager::sync_schedule::success_kind kind, bool periodic);
  ZRNConfigManager::periodic_sync_decision decide(const client& c, std::int64_t at);
  // Files the client under its first tick after `at` at which it is due; ticks in between
  // would find nothing due, so they are not simulated.
  void file(std::uint32_t id, std::int64_t at);
  std::int64_t first_tick_from(std::uint32_t id, std::int64_t wanted) const;
  double fraction() { return std::generate_canonical<double, 53>(random_); }

  fleet_options options_;
  std::vector<client> clients_;
  std::vector<switching> switching_;  // empty without office hours
  std::vector<std::vector<std::uint32_t>> ticking_;  // by minute modulo its size
  struct planned {
    std::uint32_t id;
    std::uint8_t second;  // of its minute
    bool bootstrap;
    ZRNConfigManager::sync_schedule::success_kind kind;
  };
  std::map<std::int64_t, std::vector<planned>> planned_;  // by minute
  std::vector<std::uint32_t> requests_;
  std::mt19937_64 random_;
  std::int64_t minute_ = 0;  // the next minute to run
  struct recovery recovery_;
  std::int64_t decisions_ = 0;
  std::int64_t early_wake_ups_ = 0;
};

}  // namespace fleet
