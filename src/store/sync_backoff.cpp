// The schedule kept beside the last sync, under the module's own path in the settings
// store so that a restarted client keeps it: the spread drawn at the last success, and the
// consecutive periodic synchronisations that brought no store up to date, with the earliest
// next attempt. The rules themselves are sync_schedule's.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <thread>

#include "src/base/tracing.h"
#include "src/outside/settings_interface.h"
#include "src/store/module_values.h"
#include "src/store/retry_after.h"
#include "src/store/settled_writes.h"
#include "src/store/store_engine.h"
#include "src/store/sync_outcome.h"
#include "src/store/sync_schedule.h"
#include "src/util/text_conversions.h"
#include "src/util/utc_text.h"
#include "zrn/config_store_manager.h"

namespace ZRNConfigManager {
namespace {

constexpr const char16_t* spread_name = Settings::names::sync_spread;
constexpr const char16_t* failures_name = Settings::names::failed_syncs;
constexpr const char16_t* next_attempt_name = Settings::names::next_attempt;

std::mt19937_64 seeded_engine() {
  try {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device()};
    return std::mt19937_64(seed);
  } catch (const std::exception&) {
    // No entropy source: clients must still differ, which time and thread do well enough.
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    return std::mt19937_64(static_cast<std::uint64_t>(ticks) ^
                           std::hash<std::thread::id>()(std::this_thread::get_id()));
  }
}

// Uniform in [0, 1). Draws differ between processes, which is what spreads a fleet.
double random_fraction() {
  thread_local std::mt19937_64 engine = seeded_engine();
  return static_cast<double>(engine() >> 11) * 0x1.0p-53;
}

// The stored failure count as the rules take it: 0 when absent or out of bounds.
int counted_failures(int code, int failures) {
  return code == 0 && failures > 0 && failures <= sync_schedule::most_failures_counted ? failures : 0;
}

}  // namespace

std::optional<std::int64_t> sync_outcome::longest_retry_after(std::int64_t now) const {
  std::optional<std::int64_t> longest;
  for (const std::string& text : retry_after) {
    const std::optional<std::int64_t> seconds = retry_after_seconds(text, now);
    if (!seconds) {
      ZRN_TRACE(2, config_store_manager, 350, "Retry-After {0:s} is neither seconds nor an HTTP date; ignored", text);
      continue;
    }
    // Bounded by the rules (never below zero, never beyond the interval) where it is used.
    ZRN_TRACE(3, config_store_manager, 351, "Retry-After {0:s} asks for {1:s} seconds", text, std::to_string(*seconds));
    if (!longest || *seconds > *longest) longest = seconds;
  }
  return longest;
}

void store_engine::read_sync_schedule(long interval, std::int64_t now, sync_schedule::stored_schedule* schedule) {
  *schedule = sync_schedule::stored_schedule{};
  int spread = 0;
  int code = settings().GetNumeric(module_values::selector, module_values::path, spread_name, &spread);
  if (code != 0) {
    // Absent before the first success; of another type only when damaged.
    ZRN_TRACE(3, config_store_manager, 356, "no spread read (code {0:d}); none is applied", code);
  } else if (sync_schedule::readable_spread(spread)) {
    schedule->spread = spread;
  } else {
    ZRN_TRACE(1, config_store_manager, 341,
              "stored spread {0:d} is out of bounds (-10000 to 1000 ten-thousandths); none is applied", spread);
  }
  int failures = 0;
  code = settings().GetNumeric(module_values::selector, module_values::path, failures_name, &failures);
  if (code != 0) {
    // Absent while synchronisations succeed; of another type only when damaged.
    ZRN_TRACE(3, config_store_manager, 357, "no failure count read (code {0:d}); counted as no failure", code);
    return;
  }
  if (failures == 0) return;
  if (failures < 0 || failures > sync_schedule::most_failures_counted) {
    ZRN_TRACE(1, config_store_manager, 342, "stored failure count {0:d} is out of bounds; counted as no failure",
              failures);
    return;
  }
  wide_string text;
  std::optional<std::int64_t> next_attempt;
  if (settings().GetString(module_values::selector, module_values::path, next_attempt_name, &text) == 0) {
    try {
      next_attempt = utc_seconds_of(to_utf8(text));
    } catch (const std::exception&) {
      // Not UTF-16: unreadable like any other text that is not a time.
    }
  }
  if (!next_attempt || !sync_schedule::plausible_next_attempt(*next_attempt, interval, now)) {
    ZRN_TRACE(1, config_store_manager, 343,
              "stored next attempt {0:w} is unreadable or more than one interval ahead; counted as no failure", text);
    return;
  }
  schedule->failures = failures;
  schedule->next_attempt = *next_attempt;
}

void store_engine::record_success_schedule(operation_context& context) {
  int failures = 0;
  const int read = settings().GetNumeric(module_values::selector, module_values::path, failures_name, &failures);
  int failures_before = counted_failures(read, failures);
  sync_schedule::success_kind kind = sync_schedule::success_kind::caller;
  if (context.periodic()) {
    // Once one store's success ended a backoff, every later store's success of the same
    // synchronisation re-spreads too, so that the last spread written is still a re-spread.
    kind = sync_schedule::success_kind::periodic;
    if (failures_before > 0)
      context.note_backoff_ended(failures_before);
    else
      failures_before = context.backoff_ended_after();
  }
  const int spread = sync_schedule::spread_after_success(kind, failures_before, random_fraction());
  const char* respread = nullptr;
  if (sync_schedule::respreads(kind, failures_before)) {
    respread = kind == sync_schedule::success_kind::caller ? "caller" : "end_of_backoff";
    ZRN_TRACE(3, config_store_manager, 358,
              "next periodic synchronisation re-spread over the interval (spread {0:d} ten-thousandths) after {1:s}, "
              "with {2:d} failed periodic synchronisations before it",
              spread,
              std::string(kind == sync_schedule::success_kind::caller
                              ? "a bootstrap or a caller's synchronisation"
                              : "the periodic synchronisation that ended a backoff"),
              failures_before);
  } else {
    ZRN_TRACE(3, config_store_manager, 344,
              "next periodic synchronisation spread by {0:d} ten-thousandths of the interval", spread);
  }
  context.outcomes().note_spread(spread, respread, failures_before);
  int code = settings().SetNumeric(module_values::scope, module_values::selector, module_values::path, spread_name,
                                        spread);
  if (code != 0) ZRN_TRACE(1, config_store_manager, 345, "settings store refused the spread (code {0:d})", code);

  if (read != 0 || failures == 0) return;
  ZRN_TRACE(3, config_store_manager, 346, "success ends the backoff after {0:d} failed periodic synchronisations",
            failures);
  code =
      settings().RemoveNumeric(module_values::scope, module_values::selector, module_values::path, failures_name);
  if (code == 0)
    code = settings().SetString(module_values::scope, module_values::selector, module_values::path,
                                     next_attempt_name, wide_string());
  if (code != 0)
    ZRN_TRACE(1, config_store_manager, 347, "settings store refused to end the backoff (code {0:d})", code);
}

void store_engine::record_failed_periodic_sync(operation_context& context, const sync_outcome& outcome) {
  int interval = 0;
  shell_.get_polling_interval(&interval);
  if (interval <= 0) {
    // Off, or asked for at every tick by an override: nothing to schedule.
    ZRN_TRACE(3, config_store_manager, 354, "polling interval {0:d} ms: no backoff to schedule", interval);
    return;
  }
  const std::int64_t now = context.now();
  sync_schedule::stored_schedule schedule;
  read_sync_schedule(interval, now, &schedule);
  const int failures = std::min(schedule.failures + 1, sync_schedule::most_failures_counted);
  const std::optional<std::int64_t> retry_after = outcome.longest_retry_after(now);
  const std::int64_t floor = sync_schedule::retry_after_floor(retry_after, interval);
  if (retry_after && *retry_after != floor)
    ZRN_TRACE(3, config_store_manager, 359,
              "Retry-After asks for {0:s} seconds; the backoff takes {1:s} (none below 0, none beyond the interval)",
              std::to_string(*retry_after), std::to_string(floor));
  const std::int64_t next_attempt =
      sync_schedule::next_attempt_after_failure(failures, interval, retry_after, random_fraction(), now);
  const wide_string text = to_wide(utc_text(next_attempt));
  ZRN_TRACE(3, config_store_manager, 352,
            "periodic synchronisation {0:d} in a row brought no store up to date; next attempt at {1:w} UTC", failures,
            text);
  context.outcomes().note_backoff(failures, next_attempt);
  // The time first: should the count's write fail, what is stored is still a time these
  // rules drew for this interval.
  int code = settings().SetString(module_values::scope, module_values::selector, module_values::path,
                                       next_attempt_name, text);
  if (code == 0)
    code = settings().SetNumeric(module_values::scope, module_values::selector, module_values::path, failures_name,
                                      failures);
  if (code != 0) ZRN_TRACE(1, config_store_manager, 353, "settings store refused the backoff (code {0:d})", code);
}

int store_engine::run_periodic_sync() {
  cancellation_token cancellation;
  {
    std::lock_guard<std::mutex> guard(periodic_lock_);
    cancellation = periodic_cancellation_;
  }
  operation_context context(operation_kind::periodic_synchronisation, cancellation, true);
  return context.finish(run_periodic_sync(context));
}

int store_engine::run_periodic_sync(operation_context& context) {
  if (!context.open()) return codes::bad_argument;
  const settled_writes settled(settings());
  ZRN_TRACE(4, config_store_manager, 348, "periodic synchronisation started");
  sync_outcome outcome;
  const int result = sync_stored_stores(context, &outcome);
  if (context.cancelled()) {
    // Ended by the poller's stop or the unload, not by the service: no failure to count.
  } else if (outcome.failed_for_schedule()) {
    ZRN_TRACE(3, config_store_manager, 349,
              "none of the {0:d} stored stores was brought up to date ({1:d} refused by the service)",
              outcome.stores_asked, outcome.stores_refused);
    record_failed_periodic_sync(context, outcome);
  }
  ZRN_TRACE(4, config_store_manager, 355, "periodic synchronisation ended with code {0:d}", result);
  return result;
}

}  // namespace ZRNConfigManager
