/*
 * Collects what one operation did to each store or domain and writes it as JSON text for tools.
 * The note methods find or create the entry for a key and update it as the operation proceeds;
 * to_json_text then derives each entry's outcome from the accumulated notes and the operation's
 * kind. When the account is not kept, the notes return without recording anything. Nothing here
 * locks, so notes and serialisation must not overlap on different threads.
 */
#include "src/operation/operation_outcomes.h"

#include <exception>

#include "src/operation/rfc3339.h"
#include "src/util/text_conversions.h"
#include "zrn/return_codes.h"

namespace ZRNConfigManager {
namespace {

using web::json::value;

// Null for no failure becomes a JSON null in the account. The return after the switch covers a
// value outside the enumeration.
const char* failure_name(request_failure failure) {
  switch (failure) {
    case request_failure::none: return nullptr;
    case request_failure::connection_refused: return "connection_refused";
    case request_failure::connection_reset: return "connection_reset";
    case request_failure::connection_closed: return "connection_closed";
    case request_failure::tls_trust: return "tls_trust";
    case request_failure::tls_handshake: return "tls_handshake";
    case request_failure::timed_out: return "timed_out";
    case request_failure::name_not_resolved: return "name_not_resolved";
    case request_failure::answer_too_large: return "answer_too_large";
    case request_failure::cancelled: return "cancelled";
    case request_failure::other: return "other";
    case request_failure::tls_host_mismatch: return "tls_host_mismatch";
  }
  return "other";
}

value text_or_null(const std::string& text) { return text.empty() ? value::null() : value::string(text); }

// Store URLs are the module's own valid UTF-16; anything else is kept out rather than failing.
std::string utf8_of(const wide_string& text) {
  try {
    return to_utf8(text);
  } catch (const std::exception&) {
    // URLs that cannot be converted all share this key, and therefore one entry.
    return "<not UTF-16>";
  }
}

}  // namespace

operation_outcomes::operation_outcomes(operation_kind kind, bool kept) : kind_(kind), kept_(kept) {}

// Entries keep the order in which their keys were first noted, and the index maps a key to its
// position. A repeated key returns the existing entry, so notes about one store add up in one
// place.
operation_outcomes::entry& operation_outcomes::at(const std::string& key) {
  auto found = index_.find(key);
  if (found != index_.end()) return entries_[found->second];
  // The size is read before the entry is appended, which makes it the new entry's position: 0 for
  // the first key.
  index_.emplace(key, entries_.size());
  entries_.emplace_back();
  entries_.back().key = key;
  return entries_.back();
}

// Overwrites the results of an earlier request for the same key, so the last one is reported. What
// was done with the store and whether it was stored before are left alone.
operation_outcomes::entry& operation_outcomes::note_request(entry& e, int code, const payload& answer) {
  e.fetched = true;
  e.code = code;
  e.endpoint = answer.requested_url;
  e.http_status = answer.http_status;
  e.failure = answer.failure;
  e.detail = answer.failure_detail;
  return e;
}

void operation_outcomes::note_fetch(const wide_string& store_url, int code, const payload& answer) {
  if (kept_) note_request(at(utf8_of(store_url)), code, answer);
}

void operation_outcomes::note_discovery(const std::string& domain, int code, const payload& answer,
                                        std::size_t stores_found) {
  if (!kept_) return;
  entry& e = note_request(at(domain), code, answer);
  // Domains share the list with stores; this flag selects the member name and the outcome wording
  // when the entry is written.
  e.is_domain = true;
  e.stores_found = stores_found;
}

void operation_outcomes::note_stored(const wide_string& store_url) {
  if (!kept_) return;
  entry& e = at(utf8_of(store_url));
  // Storing does not replace a stronger note: a store already applied or forgotten stays so.
  if (e.done == disposition::none) e.done = disposition::stored;
}

void operation_outcomes::note_applied(const wide_string& store_url) {
  if (!kept_) return;
  at(utf8_of(store_url)).done = disposition::applied;
  // Set for the whole account and not cleared if the store is forgotten later.
  app_settings_applied_ = true;
}

void operation_outcomes::note_forgotten(const wide_string& store_url, bool refused_by_service) {
  if (!kept_) return;
  entry& e = at(utf8_of(store_url));
  e.done = disposition::forgotten;
  e.refused_by_service = refused_by_service;
}

void operation_outcomes::note_write_refused(const wide_string& store_url) {
  if (kept_) at(utf8_of(store_url)).refused_write = true;
}

void operation_outcomes::note_stored_before(const std::set<wide_string>& store_urls) {
  if (!kept_) return;
  // Creates an entry for a store the operation has not fetched, so it is still listed, with a null
  // code. In a synchronisation with no further note its outcome is "kept".
  for (const wide_string& store_url : store_urls) at(utf8_of(store_url)).stored_before = true;
}

void operation_outcomes::note_app_settings_reset() {
  if (kept_) app_settings_reset_ = true;
}

// Replaces any earlier schedule note, a backoff included, so the account shows the last decision.
// `respread` is held as a pointer, so its text must outlive the account; null means there is none.
void operation_outcomes::note_spread(int spread, const char* respread, int failures_ended) {
  if (!kept_) return;
  // Assigned, not emplaced: clang cannot default-construct a nested type with member
  // initialisers from inside an optional declared in the enclosing class.
  schedule_ = schedule_note{};
  schedule_note& note = *schedule_;
  note.spread = spread;
  note.respread = respread;
  note.failures_ended = failures_ended;
}

void operation_outcomes::note_backoff(int failures, std::int64_t next_attempt) {
  if (!kept_) return;
  // Starts from a fresh note so that no spread noted earlier appears beside the backoff.
  schedule_ = schedule_note{};
  schedule_note& note = *schedule_;
  note.failed_syncs = failures;
  note.next_attempt = static_cast<std::time_t>(next_attempt);
}

// Picks one word for an entry. What was done decides first; without a deciding note, the
// operation's kind determines how the fetch result is read.
const char* operation_outcomes::outcome_of(const entry& e) const {
  if (e.is_domain) return e.code == codes::success ? "listed" : "not_listed";
  switch (e.done) {
    case disposition::forgotten: return "forgotten";
    case disposition::applied:
      // A claimant that keeps its stored claim through a passing fault is pointed at
      // again, not synchronised: it stays as it was stored.
      if (!e.fetched || e.code == codes::success) return "applied";
      // Reached when the store was applied although its fetch failed. In a synchronisation, such a
      // store with stored_before set is reported as "kept" by the test below.
      break;
    case disposition::stored: return "stored";
    case disposition::none: break;
  }
  // In a synchronisation the fetch code does not matter here: a store is kept if it was stored
  // before. A bootstrap relies on the code instead, and a refused write makes even a successful
  // fetch "not_stored".
  if (kind_ == operation_kind::synchronisation || kind_ == operation_kind::periodic_synchronisation)
    return e.stored_before ? "kept" : "not_stored";
  // A bootstrap that fetched a store already stored as it is leaves it as it was.
  return (e.code == codes::success || e.code == codes::no_claimant) && !e.refused_write ? "kept" : "not_stored";
}

// Can be called with no entries, which gives an empty "stores" array. The finishing time is the
// moment of this call, so it belongs at the operation's end.
std::string operation_outcomes::to_json_text(int code, std::uint64_t sequence) const {
  value head = value::object();
  head["sequence"] = value::number(static_cast<std::int64_t>(sequence));
  head["code"] = value::number(code);
  head["started"] = value::string(rfc3339(started_));
  head["finished"] = value::string(rfc3339(std::time(nullptr)));
  // Applied wins over reset when both were noted.
  head["app_settings"] = value::string(app_settings_applied_ ? "applied" : app_settings_reset_ ? "reset" : "unchanged");
  head["schedule"] = schedule_json();
  // Each store's member made and written on its own, so that an account of many stores never
  // stands in memory as a whole tree beside its text. "stores" sorts after every other member,
  // so the text reads as the serialisation of one object would.
  std::string text = head.serialize();
  // For example, {"code":0} loses its brace, and the text added next turns it into
  // {"code":0,"stores":[ with the object still open. The head has members by now, so the leading
  // comma is valid.
  text.pop_back();  // the closing brace of a non-empty object
  text += ",\"stores\":[";
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const entry& e = entries_[i];
    value item = value::object();
    item[e.is_domain ? "domain" : "store"] = value::string(e.key);
    // Null separates a store that was not fetched from one whose fetch returned 0.
    item["code"] = e.fetched ? value::number(e.code) : value::null();
    item["fetched"] = value::boolean(e.fetched);
    item["endpoint"] = text_or_null(e.endpoint);
    // A status of 0 means that no HTTP status was noted.
    item["http_status"] = e.http_status != 0 ? value::number(e.http_status) : value::null();
    const char* failure = failure_name(e.failure);
    item["transport_error"] = failure ? value::string(failure) : value::null();
    item["detail"] = text_or_null(e.detail);
    item["outcome"] = value::string(outcome_of(e));
    item["settings_write_refused"] = value::boolean(e.refused_write);
    // Tests the final disposition first, since refused_by_service can remain set on a store that
    // was forgotten and then applied.
    item["reason"] = e.done != disposition::forgotten ? value::null()
                     : e.refused_by_service         ? value::string("refused by the service")
                                                    : value::string("not named");
    if (e.is_domain) item["stores_found"] = value::number(static_cast<std::int64_t>(e.stores_found));
    if (i != 0) text += ',';
    text += item.serialize();
  }
  text += "]}";
  return text;
}

value operation_outcomes::schedule_json() const {
  if (!schedule_) return value::null();
  value note = value::object();
  // The spread is optional, so a spread of 0 is written as 0 and only an absent one as null. A
  // backoff note leaves it absent.
  note["spread"] = schedule_->spread ? value::number(*schedule_->spread) : value::null();
  note["respread"] = schedule_->respread != nullptr ? value::string(schedule_->respread) : value::null();
  note["failures_ended"] = value::number(schedule_->failures_ended);
  note["failed_syncs"] = value::number(schedule_->failed_syncs);
  // Zero stands for no next attempt, as after note_spread, and must not be written as a time in
  // 1970.
  note["next_attempt"] = schedule_->next_attempt != 0 ? value::string(rfc3339(schedule_->next_attempt)) : value::null();
  return note;
}

}  // namespace ZRNConfigManager
