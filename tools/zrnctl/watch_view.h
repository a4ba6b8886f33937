// What zrnctl watch says of the polling processor, read from the processor's own record (the
// "processor" member of HlvGetStoreOutcomes): each tick's decision, and a due tick's
// synchronisation once it has ended.
#pragma once

#include <cpprest/json.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/zrnctl/outcomes.h"

namespace zrnctl {

struct processor_tick {
  std::int64_t tick = 0;  // counted from the processor's start
  std::string time;       // RFC 3339 UTC
  // off, never_synchronised, unreadable_last_sync, due, waiting, backing_off
  std::string decision;
  std::string due_at;  // RFC 3339 UTC; empty when the decision has no time
  int failures = 0;
  bool synchronising = false;  // due, and its synchronisation runs
  bool synchronised = false;   // due, and its synchronisation ended
  int sync_code = 0;
  std::optional<operation_result> sync;  // that synchronisation's record, when it was kept
};

// The processor's latest tick in the module's whole record; none before its first tick or
// when the record holds none of this shape.
std::optional<processor_tick> processor_tick_of(const web::json::value& outcomes);

// One thing watch tells: lines for the reader (results on stdout, failures and their hints on
// stderr) and the same facts as one --json line, with the exit status they call for.
struct watch_event {
  std::vector<std::string> lines;
  std::vector<std::string> problems;
  web::json::value item = web::json::value::object();
  int code = 0;
};

// What the tick decided. The facts the decision's words need beside the record: the last
// sync ("YYYYMMDDTHHMMSS" or empty), the polling interval and the time now (UTC seconds).
struct tick_facts {
  std::string last_sync;
  long long interval_ms = 0;
  std::int64_t now = 0;
};
watch_event tick_event(const processor_tick& tick, const tick_facts& facts);

// What a due tick's synchronisation did, once it has ended: a line, a problem line for each
// failed store, what it left for the next periodic synchronisation (re-spread and why, the
// spread, or the backoff), and each cause's hint once.
watch_event synchronisation_event(const processor_tick& tick);

// What a watch saw, for its closing words.
struct watch_tally {
  std::int64_t ticks = 0;
  int synchronisations = 0;
  int failed = 0;
  int last_failure = 0;  // the code of the last that failed

  // Counts one synchronisation_event.
  void count(const watch_event& synchronisation);
  // "stopped after 5 ticks; 2 synchronisations, 1 failed" (without the time).
  std::string stopped_words() const;
  // When synchronisations ran and every one failed, says so: "every synchronisation failed
  // (3 of 3), the last with no answer from the service (3)"; empty otherwise.
  std::string conclusion() const;
};

}  // namespace zrnctl
