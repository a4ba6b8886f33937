#include "tools/zrnctl/watch_view.h"

#include <ctime>

#include "tools/zrnctl/report.h"

namespace zrnctl {
namespace {

using web::json::value;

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

// The words the tool has always used for the decisions.
const char* kind_words(const std::string& decision) {
  if (decision == "off") return "off";
  if (decision == "never_synchronised") return "never synchronised";
  if (decision == "unreadable_last_sync") return "unreadable last sync";
  if (decision == "due") return "due";
  if (decision == "waiting") return "not due";
  if (decision == "backing_off") return "backing off";
  return "unknown";
}

std::string reason(const processor_tick& tick, const tick_facts& facts) {
  const std::string& d = tick.decision;
  if (d == "due") return "due: the processor synchronises the stored stores";
  if (d == "off") return "not due: no polling interval (periodic synchronisation off)";
  if (d == "never_synchronised") return "not due: no synchronisation has succeeded yet";
  if (d == "unreadable_last_sync") return "not due: the last sync time '" + facts.last_sync + "' cannot be read";
  if (d == "backing_off")
    return "backing off until " + time_text(tick.due_at) + " (in " + wait_text(tick.due_at, facts.now) + ") after " +
           std::to_string(tick.failures) + " failed synchronisation" + (tick.failures == 1 ? "" : "s");
  if (d == "waiting")
    return "not due until " + time_text(tick.due_at) + " (in " + wait_text(tick.due_at, facts.now) + "; " +
           duration_text(facts.interval_ms) + " after the last sync, moved by the spread drawn at it)";
  return "the processor decided '" + d + "'";
}

// Why a synchronisation drew the next periodic one over the whole interval; empty when it did not.
std::string respread_words(const operation_result& sync) {
  if (sync.respread == "end_of_backoff")
    return "it ended a backoff after " + std::to_string(sync.failures_ended) + " failed synchronisation" +
           (sync.failures_ended == 1 ? "" : "s");
  if (sync.respread == "caller") return "it was a bootstrap or a caller's synchronisation";
  return sync.respread.empty() ? std::string() : "'" + sync.respread + "'";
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
  item["kind"] = value::string(kind_words(tick.decision));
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
  const std::string count = std::to_string(sync.stores.size()) + (sync.stores.size() == 1 ? " store" : " stores");
  if (failed.empty()) {
    event.lines.push_back("  the synchronisation at " + sync.finished + " went through for " + count +
                          (sync.app_settings == "reset" ? "; app settings reset to the client's defaults" : ""));
  } else {
    event.problems.push_back("  the synchronisation at " + sync.finished + " failed for " +
                             std::to_string(failed.size()) + " of " + count + ": " + code_text(event.code));
    for (const store_result& r : failed) event.problems.push_back("    " + r.store + ": " + cause_of(r));
    for (const store_result& r : failed)
      if (std::string hint = hint_for(r); !hint.empty()) event.problems.push_back("    hint: " + hint);
  }
  const std::string respread = respread_words(sync);
  if (!respread.empty())
    event.lines.push_back("  the next periodic synchronisation is drawn anywhere in the interval: " + respread);
  item["time"] = value::string(sync.finished);
  value account = value::object();
  account["finished"] = value::string(sync.finished);
  account["code"] = value::number(event.code);
  account["failed"] = value::boolean(!failed.empty());
  account["app_settings"] = value::string(sync.app_settings);
  account["stores"] = stores;
  account["respread"] = sync.respread.empty() ? value::null() : value::string(sync.respread);
  item["synchronisation"] = account;
  return event;
}

}  // namespace zrnctl
