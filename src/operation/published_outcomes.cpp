/*
 * Keeps, under one lock, the latest account of each kind of operation and the processor's latest
 * tick, and serves them together as one JSON text. Accounts arrive already serialised and stay
 * shared immutable strings, while the tick is held as a JSON object whose "sync" member is spliced
 * in as text. A tick must be published before the end of its synchronisation, which is matched to
 * it by tick number. Each change only raises a flag, and the next reader puts the text together
 * again.
 */
#include "src/operation/published_outcomes.h"

#include <cpprest/json.h>

#include <atomic>
#include <exception>
#include <map>
#include <mutex>

#include "src/base/tracing.h"
#include "src/operation/rfc3339.h"
#include "src/outside/utc_clock.h"

namespace ZRNConfigManager {
namespace {

using web::json::value;

// The names double as keys of the records map, so they must match the list in store_outcomes_json.
// Both synchronisation kinds share one name, hence one slot.
const char* kind_name(operation_kind kind) {
  switch (kind) {
    case operation_kind::discovery: return "discovery";
    case operation_kind::bootstrap_by_store: return "bootstrap_by_store";
    case operation_kind::bootstrap_by_email: return "bootstrap_by_email";
    case operation_kind::synchronisation:
    case operation_kind::periodic_synchronisation: return "synchronisation";
  }
  return "unknown";
}

const char* decision_name(periodic_sync_decision::kind_t kind) {
  switch (kind) {
    case periodic_sync_decision::off: return "off";
    case periodic_sync_decision::never_synchronised: return "never_synchronised";
    case periodic_sync_decision::unreadable_last_sync: return "unreadable_last_sync";
    case periodic_sync_decision::due: return "due";
    case periodic_sync_decision::waiting: return "waiting";
    case periodic_sync_decision::backing_off: return "backing_off";
  }
  return "unknown";
}

// For the other decisions due_at is published as null, whatever the field holds.
bool has_due_time(periodic_sync_decision::kind_t kind) {
  return kind == periodic_sync_decision::due || kind == periodic_sync_decision::waiting ||
         kind == periodic_sync_decision::backing_off;
}

// Every member is read and written with `lock` held; whoever changes one must also set `changed`,
// or readers keep getting the old text.
struct published_records {
  std::mutex lock;
  std::map<std::string, published_account> records;  // by kind name
  value processor = value::null();  // without its "sync" member, which follows
  // Held beside the document so that a late synchronisation end can be compared with it.
  std::uint64_t processor_tick = 0;
  bool processor_sync_ended = false;
  int processor_sync_code = 0;
  published_account processor_sync_account;
  std::string text;  // their JSON, made again once they change
  bool changed = true;
};

// The published text of the last account of the kind named `kind`, or null.
std::string account_text(const published_records& records, const std::string& kind) {
  auto found = records.records.find(kind);
  return found != records.records.end() && found->second ? *found->second : "null";
}

// The processor's member: its tick's object, with "sync" (null while none has ended) added.
std::string processor_text(const published_records& records) {
  if (records.processor.is_null()) return "null";
  std::string text = records.processor.serialize();
  // The tick's object always has members, so a comma may follow: {"tick":7} becomes
  // {"tick":7,"sync":null}.
  text.pop_back();  // the closing brace of a non-empty object
  text += ",\"sync\":";
  if (records.processor_sync_ended) {
    text += "{\"account\":" + (records.processor_sync_account ? *records.processor_sync_account : "null") +
            ",\"code\":" + std::to_string(records.processor_sync_code) + "}";
  } else {
    text += "null";
  }
  return text + "}";
}

published_records& published() {
  static published_records* const made = new published_records;  // never destroyed: used during exit
  return *made;
}

// Incremented before use, so the first operation gets 1; an account that fails to be made still
// uses up its number.
std::atomic<std::uint64_t> operations{0};

}  // namespace

published_account publish_outcomes(const operation_outcomes& account, int code) {
  const std::uint64_t sequence = ++operations;
  try {
    // Serialised before the lock is taken, so readers don't wait for it.
    published_account text = std::make_shared<const std::string>(account.to_json_text(code, sequence));
    published_records& records = published();
    std::lock_guard<std::mutex> guard(records.lock);
    records.records[kind_name(account.kind())] = text;
    records.changed = true;
    return text;
  } catch (const std::exception& error) {
    // The operation itself is done and its code stands; only its account is lost.
    ZRN_TRACE(2, config_store_manager, 500, "the outcomes of an operation could not be kept: {0:s}",
              std::string(error.what()));
    // A caller may pass this null on to publish_processor_sync, which then shows "account":null
    // beside the code.
    return nullptr;
  }
}

void publish_processor_tick(const char* processor, std::uint64_t tick, const periodic_sync_decision& decision) {
  try {
    value document = value::object();
    document["name"] = value::string(processor != nullptr ? processor : "");
    document["tick"] = value::number(static_cast<std::int64_t>(tick));
    document["time"] = value::string(rfc3339(hlv::clock::utc_seconds_now()));
    document["decision"] = value::string(decision_name(decision.kind));
    document["due_at"] = has_due_time(decision.kind) ? value::string(rfc3339(decision.due_at)) : value::null();
    document["failures"] = value::number(decision.failures);
    // Only a due tick starts as true; publish_processor_sync turns it false.
    document["synchronising"] = value::boolean(decision.kind == periodic_sync_decision::due);
    published_records& records = published();
    std::lock_guard<std::mutex> guard(records.lock);
    records.processor = std::move(document);
    records.processor_tick = tick;
    // Clears the previous tick's result, which would otherwise appear under the new tick.
    records.processor_sync_ended = false;
    records.processor_sync_account = nullptr;
    records.changed = true;
  } catch (const std::exception& error) {
    ZRN_TRACE(2, polling_processor, 43, "the decision of tick {0:d} could not be kept: {1:s}",
              static_cast<std::int32_t>(tick), std::string(error.what()));
  }
}

void publish_processor_sync(std::uint64_t tick, int code, const published_account& account) {
  try {
    published_records& records = published();
    std::lock_guard<std::mutex> guard(records.lock);
    // Another processor may have ticked since: its tick is the one shown.
    if (records.processor.is_null() || records.processor_tick != tick) return;
    records.processor["synchronising"] = value::boolean(false);
    records.processor_sync_ended = true;
    records.processor_sync_code = code;
    records.processor_sync_account = account;
    records.changed = true;
  } catch (const std::exception& error) {
    ZRN_TRACE(2, polling_processor, 44, "the synchronisation of tick {0:d} could not be kept: {1:s}",
              static_cast<std::int32_t>(tick), std::string(error.what()));
  }
}

// Returns a copy made while the lock is still held, so a later rebuild can't alter what the caller
// has.
std::string store_outcomes_json() {
  published_records& records = published();
  std::lock_guard<std::mutex> guard(records.lock);
  if (records.changed) {
    // Put together from the accounts' texts, in the order of their names: no account is
    // copied or parsed again for it.
    std::string text;
    for (const char* name : {"bootstrap_by_email", "bootstrap_by_store", "discovery", "processor", "synchronisation"}) {
      // The first name opens the object and later ones are preceded by a comma.
      text += text.empty() ? "{\"" : ",\"";
      text += name;
      text += "\":" + (std::string(name) == "processor" ? processor_text(records) : account_text(records, name));
    }
    text += "}";
    records.text = std::move(text);
    // Cleared last: if building the text throws, the flag stays set and the next call tries again.
    records.changed = false;
  }
  return records.text;
}

}  // namespace ZRNConfigManager
