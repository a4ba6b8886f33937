// The polling interval, its override and the time of the last sync, all kept in the
// settings store under the module's own path; and whether a periodic sync is due, with the
// schedule that sync_backoff.cpp keeps beside them.
#include <boost/date_time/posix_time/posix_time.hpp>

#include <cstdint>
#include <limits>
#include <stdexcept>

#include "src/base/tracing.h"
#include "src/outside/settings_interface.h"
#include "src/outside/utc_clock.h"
#include "src/store/format_duration.h"
#include "src/store/module_values.h"
#include "src/store/settled_writes.h"
#include "src/store/store_engine.h"
#include "src/store/sync_schedule.h"
#include "src/util/text_conversions.h"
#include "src/util/utc_text.h"
#include "zrn/return_codes.h"

namespace ZRNConfigManager {
namespace {

constexpr const char16_t* polling_interval_name = Settings::names::polling_interval;
constexpr const char16_t* override_name = Settings::names::override_polling_interval;
constexpr const char16_t* last_sync_name = Settings::names::last_sync;

// Taken from the clock seam, or an operation's clock, so tests decide what "now" is.
boost::posix_time::ptime utc_time(std::int64_t utc_seconds) {
  return boost::posix_time::from_time_t(static_cast<std::time_t>(utc_seconds));
}

// The store keeps 32-bit values; on this platform a long is wider, and a value that does
// not fit would otherwise be stored as a different interval.
bool fits_stored_value(long milliseconds) {
  return milliseconds >= std::numeric_limits<std::int32_t>::min() &&
         milliseconds <= std::numeric_limits<std::int32_t>::max();
}

// Whole seconds of an elapsed time as a 32-bit number. Spans beyond its range (and the
// infinities) saturate rather than wrap, so a very old last sync still counts as old; a
// not-a-date-time span has no answer and is refused like a text that does not parse.
std::int32_t elapsed_seconds(const boost::posix_time::time_duration& elapsed) {
  constexpr std::int64_t lowest = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t highest = std::numeric_limits<std::int32_t>::max();
  if (elapsed.is_not_a_date_time()) throw std::invalid_argument("last sync is not a date and time");
  if (elapsed.is_pos_infinity()) return highest;
  if (elapsed.is_neg_infinity()) return lowest;
  std::int64_t seconds = elapsed.total_seconds();
  return static_cast<std::int32_t>(seconds < lowest ? lowest : seconds > highest ? highest : seconds);
}

}  // namespace

int store_engine::get_polling_interval(int* interval) {
  ZRN_TRACE(4, config_store_manager, 250, "reading the polling interval");
  if (interval == nullptr) {
    ZRN_TRACE(1, config_store_manager, 251, "no place given for the polling interval");
    return codes::bad_argument;
  }
  int code = settings().GetNumeric(module_values::selector, module_values::path, override_name, interval);
  if (code != 0)
    code = settings().GetNumeric(module_values::selector, module_values::path, polling_interval_name, interval);
  ZRN_TRACE(3, config_store_manager, 252, "polling interval {0:d} ms", *interval);
  ZRN_TRACE(3, config_store_manager, 253, "polling interval {0:s}", format_duration(*interval));
  ZRN_TRACE(4, config_store_manager, 254, "polling interval read");
  return code;
}

int store_engine::set_polling_interval(long milliseconds) {
  const settled_writes settled(settings());
  ZRN_TRACE(3, config_store_manager, 255, "storing the polling interval {0:d} ms", milliseconds);
  ZRN_TRACE(3, config_store_manager, 256, "storing the polling interval {0:s}", format_duration(milliseconds));
  if (!fits_stored_value(milliseconds)) {
    ZRN_TRACE(1, config_store_manager, 257, "polling interval does not fit a 32-bit value; not stored");
    return 0;
  }
  int code = settings().SetNumeric(module_values::scope, module_values::selector, module_values::path,
                                        polling_interval_name, static_cast<int>(milliseconds));
  if (code != 0) {
    ZRN_TRACE(1, config_store_manager, 258, "settings store refused the polling interval (code {0:d})", code);
    return 0;
  }
  return 1;
}

int store_engine::override_polling_interval(long milliseconds) {
  const settled_writes settled(settings());
  ZRN_TRACE(3, config_store_manager, 259, "storing the polling interval override {0:d} ms", milliseconds);
  ZRN_TRACE(3, config_store_manager, 260, "storing the polling interval override {0:s}", format_duration(milliseconds));
  if (!fits_stored_value(milliseconds)) {
    ZRN_TRACE(1, config_store_manager, 261, "polling interval override does not fit a 32-bit value; not stored");
    return 1;
  }
  int code = settings().SetNumeric(module_values::scope, module_values::selector, module_values::path,
                                        override_name, static_cast<int>(milliseconds));
  if (code != 0) {
    ZRN_TRACE(1, config_store_manager, 262, "settings store refused the polling interval override (code {0:d})", code);
    return 1;
  }
  return 0;
}

int store_engine::remove_override_polling_interval() {
  const settled_writes settled(settings());
  int code =
      settings().RemoveNumeric(module_values::scope, module_values::selector, module_values::path, override_name);
  if (code != 0) {
    ZRN_TRACE(1, config_store_manager, 263,
              "settings store could not remove the polling interval override (code {0:d})", code);
    return 1;
  }
  return 0;
}

int store_engine::get_last_sync(wide_string* text) {
  ZRN_TRACE(4, config_store_manager, 264, "reading the time of the last synchronisation");
  if (text == nullptr) {
    ZRN_TRACE(1, config_store_manager, 265, "no place given for the time of the last synchronisation");
    return codes::bad_argument;
  }
  int code = settings().GetString(module_values::selector, module_values::path, last_sync_name, text);
  if (code == 0) {
    ZRN_TRACE(3, config_store_manager, 266, "last synchronisation at {0:w} UTC", *text);
    return 0;
  }
  ZRN_TRACE(3, config_store_manager, 267, "no time of the last synchronisation read (code {0:d})", code);
  ZRN_TRACE(4, config_store_manager, 268, "reading the time of the last synchronisation ended");
  return code;
}

bool store_engine::record_last_sync(operation_context& context) {
  // Whole seconds, so the ISO basic text never carries a fraction.
  const wide_string text = to_wide(boost::posix_time::to_iso_string(utc_time(context.now())));
  ZRN_TRACE(4, config_store_manager, 269, "recording the time of this synchronisation");
  ZRN_TRACE(3, config_store_manager, 270, "synchronisation time {0:w} UTC", text);
  // The store keeps the last time written: once per second of the operation is as good as once
  // per store.
  success_record& recorded = context.recorded();
  if (recorded.last_sync != text) {
    int code = settings().SetString(module_values::scope, module_values::selector, module_values::path,
                                    last_sync_name, text);
    if (code != 0) {
      ZRN_TRACE(4, config_store_manager, 271, "settings store refused the synchronisation time (code {0:d})", code);
      return false;
    }
    recorded.last_sync = text;
  }
  // Every success of one operation draws the same kind of spread, and the store keeps the last
  // one written: one draw per operation leaves the same schedule.
  if (!recorded.schedule) {
    record_success_schedule(context);
    recorded.schedule = true;
  }
  return true;
}

bool store_engine::record_polling_interval(operation_context& context, long milliseconds) {
  success_record& recorded = context.recorded();
  if (recorded.polling_interval == milliseconds) return true;  // what the store holds since this operation wrote it
  if (shell_.set_polling_interval(milliseconds) != 1) return false;
  recorded.polling_interval = milliseconds;
  return true;
}

long store_engine::calculate_seconds_till_interval(const wide_string& last_sync, long interval) {
  return seconds_till_interval(last_sync, interval, hlv::clock::utc_seconds_now());
}

long store_engine::seconds_till_interval(const wide_string& last_sync, long interval, std::int64_t utc_now) {
  ZRN_TRACE(3, config_store_manager, 272, "time since the last synchronisation at {0:w}", last_sync);
  if (last_sync.empty()) return std::numeric_limits<std::int32_t>::min();
  // Throws for a text that is not the ISO basic form (a bare date included); the caller
  // decides what an unreadable last sync means.
  const boost::posix_time::ptime last = boost::posix_time::from_iso_string(to_utf8(last_sync));
  const boost::posix_time::ptime now = utc_time(utc_now);
  ZRN_TRACE(3, config_store_manager, 273, "now is {0:s} UTC", boost::posix_time::to_iso_string(now));
  const std::int32_t seconds = elapsed_seconds(now - last);
  ZRN_TRACE(3, config_store_manager, 274, "{0:d} seconds since the last synchronisation", seconds);
  return seconds - interval / 1000;
}

int store_engine::can_fire_job_now() {
  return shell_.decide_periodic_sync().kind == periodic_sync_decision::due ? 1 : 0;
}

periodic_sync_decision store_engine::decide_periodic_sync() {
  ZRN_TRACE(4, config_store_manager, 275, "is a synchronisation due?");
  const auto decide = [this] {
    periodic_sync_decision decision;
    int interval = 0;
    shell_.get_polling_interval(&interval);
    ZRN_TRACE(3, config_store_manager, 276, "polling interval {0:d} ms", interval);
    if (interval == 0) {
      // Periodic synchronisation is off, or no interval was ever stored.
      ZRN_TRACE(3, config_store_manager, 277, "polling interval is 0: periodic synchronisation is off");
      return decision;
    }
    wide_string text;
    shell_.get_last_sync(&text);
    ZRN_TRACE(3, config_store_manager, 278, "last synchronisation at {0:w}", text);
    if (text.empty()) {
      decision.kind = periodic_sync_decision::never_synchronised;
      return decision;
    }
    // One now for the whole decision: read twice, a second boundary between the reads would
    // put the due time a second late. A subclass's own arithmetic is asked through its slot.
    const std::int64_t now = hlv::clock::utc_seconds_now();
    const long seconds_past_interval = of_own_type(shell_) != nullptr
                                           ? seconds_till_interval(text, interval, now)
                                           : shell_.calculate_seconds_till_interval(text, interval);
    sync_schedule::stored_schedule schedule;
    read_sync_schedule(interval, now, &schedule);
    return sync_schedule::decide(interval, seconds_past_interval, schedule, now);
  };
  periodic_sync_decision decision{periodic_sync_decision::unreadable_last_sync};
  try {
    decision = decide();
  } catch (const std::exception& error) {
    // An unreadable last sync must not make the poller fetch every minute; it waits until a
    // successful fetch rewrites the value.
    ZRN_TRACE(1, config_store_manager, 279,
              "time of the last synchronisation is unreadable ({0:s}); none is due until a fetch succeeds",
              error.what());
  } catch (...) {
    ZRN_TRACE(1, config_store_manager, 280,
              "deciding whether a synchronisation is due failed with something other than a standard exception");
  }
  ZRN_TRACE(3, config_store_manager, 340,
            "periodic synchronisation decided: kind {0:d} (0 off, 1 never synchronised, 2 unreadable last sync, "
            "3 due, 4 waiting, 5 backing off), due at {1:s} UTC, after {2:d} failed periodic synchronisations",
            static_cast<int>(decision.kind), utc_text(decision.due_at), decision.failures);
  ZRN_TRACE(4, config_store_manager, 281, "decided whether a synchronisation is due");
  return decision;
}

}  // namespace ZRNConfigManager
