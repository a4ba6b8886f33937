/*
 * Reads the stored schedule values, asks the store manager for its decision about the next
 * periodic sync, and renders both as sentences and as JSON. schedule_view::read() gathers
 * everything once; the text methods and json() then work on that snapshot alone and touch no
 * store. Decision times arrive as UTC seconds and are turned into the module's own UTC text before
 * sync_time_text or sync_time_rfc3339 formats them, so stored and decided times take the same path
 * to the output.
 */
#include "tools/zrnctl/schedule_view.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "src/outside/settings_interface.h"
#include "src/util/utc_text.h"
#include "tools/zrnctl/report.h"
#include "zrn/config_store_manager.h"

namespace zrnctl {
namespace {

using web::json::value;
using decision_t = ZRNConfigManager::periodic_sync_decision;

// The bounds of a stored spread as the module reads it (in ten-thousandths of the interval):
// outside them a value counts as none.
constexpr int spread_units = 10000, earliest_spread = -10000, largest_spread = 1000;

std::string moment_text(std::int64_t utc_seconds) { return sync_time_text(ZRNConfigManager::utc_text(utc_seconds)); }

}  // namespace

// These words are also the "kind" in schedule_view::json(), so rewording one changes the
// machine-readable output too. A value outside the listed kinds leaves the switch and gives
// "unknown".
const char* decision_kind_name(decision_t::kind_t kind) {
  switch (kind) {
    case decision_t::off: return "off";
    case decision_t::never_synchronised: return "never synchronised";
    case decision_t::unreadable_last_sync: return "unreadable last sync";
    case decision_t::due: return "due";
    case decision_t::waiting: return "not due";
    case decision_t::backing_off: return "backing off";
  }
  return "unknown";
}

// Not the inverse of decision_kind_name: the record writes "waiting" where that prints "not due",
// and joins words with underscores. The match is exact, including case.
std::optional<decision_t::kind_t> decision_kind_of(const std::string& word) {
  static const std::pair<const char*, decision_t::kind_t> words[] = {
      {"off", decision_t::off},   {"never_synchronised", decision_t::never_synchronised},
      {"unreadable_last_sync", decision_t::unreadable_last_sync},
      {"due", decision_t::due},   {"waiting", decision_t::waiting},
      {"backing_off", decision_t::backing_off},
  };
  for (const auto& [name, kind] : words)
    if (word == name) return kind;
  return std::nullopt;
}

std::string spread_percent(int ten_thousandths) {
  char text[16];
  // One percent is 100 ten-thousandths, so 420 gives "4.2%" and -9580 gives "95.8%". The
  // floating-point divisor keeps the decimal that integer division would drop.
  std::snprintf(text, sizeof text, "%.1f%%", std::abs(ten_thousandths) / 100.0);
  return text;
}

schedule_view schedule_view::read(const settings_view& settings) {
  schedule_view view;
  view.spread = settings.module_number(Settings::names::sync_spread);
  view.failed_syncs = settings.module_number(Settings::names::failed_syncs);
  const std::optional<std::string> next = settings.module_text(Settings::names::next_attempt);
  // An empty stored text is folded into "none" here, so the methods below need to test only the
  // optional.
  if (next && !next->empty()) view.next_attempt = next;
  ZRNConfigManager::config_store_manager manager;
  // The decision comes from the module's manager instead of being worked out from the fields
  // above, so this view holds no second copy of the rules.
  view.decision = manager.decide_periodic_sync();
  return view;
}

std::string schedule_view::spread_text() const {
  if (!spread) return "none (the next periodic sync is due one interval after the last sync)";
  const std::string value = std::to_string(*spread) + " ten-thousandths of the interval";
  // Both bounds are inclusive: 1000 passes, 1001 counts as none. This test has to precede the sign
  // test: -12000 would otherwise reach the percentage as 10000 - 12000 = -2000 and, losing its
  // sign, read as a plausible "20.0%".
  if (*spread < earliest_spread || *spread > largest_spread)
    return value + ": out of bounds (" + std::to_string(earliest_spread) + " to " + std::to_string(largest_spread) +
           "), so it counts as none";
  // A negative spread shortens the interval: -2500 leaves 10000 - 2500 = 7500, printed as "75.0%".
  if (*spread < 0)
    return value + ": re-spread after a bootstrap, a caller's sync or the end of a backoff; the next periodic sync " +
           "is due " + spread_percent(spread_units + *spread) + " of the interval after the last sync";
  // Zero ends up here as well and reads as "0.0%" more.
  return value + ": the processor's own spread; the next periodic sync is due the interval and " + spread_percent(*spread) +
         " more after the last sync";
}

std::string schedule_view::failures_text() const {
  // An absent count and a stored zero read the same here; json() keeps them apart as null and 0.
  if (!failed_syncs || *failed_syncs == 0) return "0 (not backing off)";
  return std::to_string(*failed_syncs) +
         " periodic syncs in a row brought no store up to date (no answer, or none that passed its checks); the "
         "processor backs off";
}

std::string schedule_view::next_attempt_text() const {
  if (!next_attempt) return "none";
  return sync_time_text(*next_attempt) + ": the earliest periodic attempt while the processor backs off";
}

std::string schedule_view::decision_text() const {
  switch (decision.kind) {
    case decision_t::off: return "off (no polling interval)";
    case decision_t::never_synchronised: return "none until a first synchronisation succeeds";
    case decision_t::unreadable_last_sync: return "none until a fetch rewrites the unreadable last sync";
    case decision_t::due: return "due: the processor synchronises at its next tick";
    case decision_t::waiting: return "not due until " + moment_text(decision.due_at);
    case decision_t::backing_off:
      return "backing off until " + moment_text(decision.due_at) + " after " + std::to_string(decision.failures) +
             " failed synchronisation" + (decision.failures == 1 ? "" : "s");
  }
  return "unknown";
}

value schedule_view::json() const {
  value document = value::object();
  document["spread"] = spread ? value::number(*spread) : value::null();
  document["failed_syncs"] = failed_syncs ? value::number(*failed_syncs) : value::null();
  document["next_attempt"] = next_attempt ? value::string(sync_time_rfc3339(*next_attempt)) : value::null();
  value next = value::object();
  next["kind"] = value::string(decision_kind_name(decision.kind));
  // Only these three kinds report a time; for the others due_at is written as null and the field
  // is not read.
  const bool timed = decision.kind == decision_t::due || decision.kind == decision_t::waiting ||
                     decision.kind == decision_t::backing_off;
  next["due_at"] =
      timed ? value::string(sync_time_rfc3339(ZRNConfigManager::utc_text(decision.due_at))) : value::null();
  document["next_periodic_sync"] = next;
  return document;
}

}  // namespace zrnctl
