#include "tools/zrnctl/watch_view.h"

#include <ctime>

#include <set>

#include "tools/zrnctl/report.h"
#include "tools/zrnctl/schedule_view.h"

namespace zrnctl {
namespace {

using web::json::value;
using decision_t = ZRNConfigManager::periodic_sync_decision;

// "2024-01-01T06:00:00Z" as UTC seconds.
std::optional<std::int64_t> seconds_of(const std::string& rfc3339) {
  std::tm utc{};
  const char* end = strptime(rfc3339.c_str(), "%Y-%m-%dT%H:%M:%SZ", &utc);
  if (end == nullptr || *end != '\0') return std::nullopt;
  return static_cast<std::int64_t>(timegm(&utc));
}

// "2024-01-01T06:00:00Z" as "2024-01-01 06:00:00 UTC".
std::string time_text(const std::string& rfc3339) {
  if (rfc3339.size() != 20 || rfc3339[10] != 'T' || rfc3339.back() != 'Z') return rfc3339;
  return rfc3339.substr(0, 10) + ' ' + rfc3339.substr(11, 8) + " UTC";
}

std::string wait_text(const std::string& due_at, std::int64_t now) {
  const std::optional<std::int64_t> due = seconds_of(due_at);
  return due ? duration_text((*due - now) * 1000LL) : std::string("an unknown time");
}

std::string counted(long long n, const std::string& thing) {
  return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

std::string reason(const processor_tick& tick, const tick_facts& facts) {
  const auto kind = decision_kind_of(tick.decision);
  if (!kind) return "the processor decided '" + tick.decision + "'";
  switch (*kind) {
    case decision_t::due: return "due: the processor synchronises the stored stores";
    case decision_t::off: return "not due: no polling interval (periodic synchronisation off)";
    case decision_t::never_synchronised: return "not due: no synchronisation has succeeded yet";
    case decision_t::unreadable_last_sync:
      return "not due: the last sync time '" + facts.last_sync + "' cannot be read";
    case decision_t::backing_off:
      return "backing off until " + time_text(tick.due_at) + " (in " + wait_text(tick.due_at, facts.now) + ") after " +
             counted(tick.failures, "failed synchronisation");
    case decision_t::waiting:
      return "not due until " + time_text(tick.due_at) + " (in " + wait_text(tick.due_at, facts.now) + "; " +
             duration_text(facts.interval_ms) + " after the last sync, moved by the spread drawn at it)";
  }
  return "the processor decided '" + tick.decision + "'";
}

// What the synchronisation left for the next periodic one; empty when its record does not say.
std::string schedule_words(const operation_result& sync) {
  if (sync.respread == "caller") return "re-spread over the interval after a caller's sync or bootstrap";
  if (sync.respread == "end_of_backoff")
    return "re-spread: this success ended a backoff after " + counted(sync.failures_ended, "failure");
  if (!sync.respread.empty()) return "re-spread over the interval ('" + sync.respread + "')";
  if (sync.failed_syncs > 0)
    return "backing off: failure " + std::to_string(sync.failed_syncs) +
           (sync.next_attempt.empty() ? std::string() : ", next attempt " + time_text(sync.next_attempt));
  if (sync.spread) return std::string("spread ") + (*sync.spread < 0 ? "-" : "+") + spread_percent(*sync.spread);
  return {};
}

std::string text_of(const value& record, const char* name) {
  return record.has_field(name) && record.at(name).is_string() ? record.at(name).as_string() : std::string();
}

}  // namespace

std::optional<processor_tick> processor_tick_of(const value& outcomes) {
  try {
    if (!outcomes.is_object() || !outcomes.has_field("processor")) return std::nullopt;
    const value& record = outcomes.at("processor");
    if (!record.is_object()) return std::nullopt;
    processor_tick tick;
    tick.tick = record.at("tick").as_number().to_int64();
    tick.time = text_of(record, "time");
    tick.decision = text_of(record, "decision");
    tick.due_at = text_of(record, "due_at");
    tick.failures = record.at("failures").as_integer();
    tick.synchronising = record.at("synchronising").as_bool();
    const value& sync = record.at("sync");
    if (sync.is_object()) {
      tick.synchronised = true;
      tick.sync_code = sync.at("code").as_integer();
      if (sync.at("account").is_object()) tick.sync = operation_of(sync.at("account"));
    }
    return tick;
  } catch (const web::json::json_exception&) {
    return std::nullopt;  // another version's record: nothing this tool can tell
  }
}

watch_event tick_event(const processor_tick& tick, const tick_facts& facts) {
  watch_event event;
  const std::string words = reason(tick, facts);
  event.lines.push_back(tick.time + " tick " + std::to_string(tick.tick) + ": " + words);
  value& item = event.item;
  item["event"] = value::string("tick");
  item["time"] = value::string(tick.time);
  item["tick"] = value::number(tick.tick);
  item["due"] = value::boolean(tick.decision == "due");
  const auto kind = decision_kind_of(tick.decision);
  item["kind"] = value::string(kind ? decision_kind_name(*kind) : "unknown");
  if (!tick.due_at.empty()) item["due_at"] = value::string(tick.due_at);
  item["failures"] = value::number(tick.failures);
  item["decision"] = value::string(words);
  item["last_sync"] = facts.last_sync.empty() ? value::null() : value::string(sync_time_rfc3339(facts.last_sync));
  return event;
}

watch_event synchronisation_event(const processor_tick& tick) {
  watch_event event;
  value& item = event.item;
  item["event"] = value::string("synchronisation");
  item["tick"] = value::number(tick.tick);
  if (!tick.sync) {
    // A record of its stores was not kept: the processor's code is all there is.
    event.code = tick.sync_code;
    const std::string line = "  the synchronisation of tick " + std::to_string(tick.tick) + " ended: " +
                             code_text(tick.sync_code);
    (tick.sync_code == 0 ? event.lines : event.problems).push_back(line);
    item["synchronisation"] = value::object();
    item["synchronisation"]["code"] = value::number(tick.sync_code);
    return event;
  }
  const operation_result& sync = *tick.sync;
  std::vector<store_result> failed;
  value stores = value::array();
  for (std::size_t i = 0; i < sync.stores.size(); ++i) {
    stores[i] = result_json(sync.stores[i]);
    if (store_failed(sync.stores[i])) failed.push_back(sync.stores[i]);
  }
  event.code = exit_status(sync.code, sync.stores);
  const std::string count = counted(static_cast<long long>(sync.stores.size()), "store");
  const std::string schedule = schedule_words(sync);
  if (failed.empty()) {
    event.lines.push_back("  the synchronisation at " + sync.finished + " went through for " + count +
                          (sync.app_settings == "reset" ? "; app settings reset to the client's defaults" : ""));
    if (!schedule.empty()) event.lines.push_back("  " + schedule);
  } else {
    event.problems.push_back("  the synchronisation at " + sync.finished + " failed for " +
                             std::to_string(failed.size()) + " of " + count + ": " + code_text(event.code));
    for (const store_result& r : failed) event.problems.push_back("    " + r.store + ": " + cause_of(r));
    if (!schedule.empty()) event.problems.push_back("  " + schedule);
    // Stores that failed for one cause share its hint.
    std::set<std::string> given;
    for (const store_result& r : failed)
      if (std::string hint = hint_for(r); !hint.empty() && given.insert(hint).second)
        event.problems.push_back("    hint: " + hint);
  }
  item["time"] = value::string(sync.finished);
  value account = value::object();
  account["finished"] = value::string(sync.finished);
  account["code"] = value::number(event.code);
  account["failed"] = value::boolean(!failed.empty());
  account["app_settings"] = value::string(sync.app_settings);
  account["stores"] = stores;
  account["respread"] = sync.respread.empty() ? value::null() : value::string(sync.respread);
  account["spread"] = sync.spread ? value::number(*sync.spread) : value::null();
  account["failed_syncs"] = value::number(sync.failed_syncs);
  account["next_attempt"] = sync.next_attempt.empty() ? value::null() : value::string(sync.next_attempt);
  account["schedule"] = schedule.empty() ? value::null() : value::string(schedule);
  item["synchronisation"] = account;
  return event;
}

void watch_tally::count(const watch_event& synchronisation) {
  ++synchronisations;
  if (synchronisation.code == 0) return;
  ++failed;
  last_failure = synchronisation.code;
}

std::string watch_tally::stopped_words() const {
  return "stopped after " + counted(ticks, "tick") + "; " + counted(synchronisations, "synchronisation") + ", " +
         std::to_string(failed) + " failed";
}

std::string watch_tally::conclusion() const {
  if (synchronisations == 0 || failed < synchronisations) return {};
  return "every synchronisation failed (" + std::to_string(failed) + " of " + std::to_string(synchronisations) +
         "), the last with " + code_text(last_failure);
}

}  // namespace zrnctl
