/*
 * Collects, while an operation runs, what happened to each store, and turns that into JSON for
 * tools. The constructor of a recording makes it the current one of its thread; the note functions
 * look it up there and fill one entry per store or domain. Finishing renders the record and puts
 * it in a process-wide map keyed by operation kind, and store_outcomes_json copies that map out
 * from any thread. Notes arriving after the finish, or on a thread with no recording, have no
 * effect, so every step must be noted between construction and finish.
 */
#include "src/store/store_outcomes.h"

#include <cpprest/json.h>

#include <atomic>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "src/base/tracing.h"
#include "src/util/text_conversions.h"
#include "zrn/return_codes.h"

namespace ZRNConfigManager {
namespace {

using web::json::value;

// The innermost recording of this thread. Recordings nest as a stack linked through previous_, so
// each must be destroyed on the thread that made it, in the reverse order of construction;
// otherwise this is left pointing at a dead one.
thread_local outcome_recording* current_recording = nullptr;

const char* kind_name(operation_kind kind) {
  switch (kind) {
    case operation_kind::discovery: return "discovery";
    case operation_kind::bootstrap_by_store: return "bootstrap_by_store";
    case operation_kind::bootstrap_by_email: return "bootstrap_by_email";
    case operation_kind::synchronisation: return "synchronisation";
  }
  return "unknown";
}

// Null for none is what makes to_json write a JSON null; a value outside the cases falls through
// to "other".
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
  }
  return "other";
}

// Uses gmtime_r because several threads may format times at once and gmtime shares one buffer. For
// example, 0 gives 1970-01-01T00:00:00Z, 20 characters, well within the buffer.
std::string rfc3339(std::time_t seconds) {
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

value text_or_null(const std::string& text) { return text.empty() ? value::null() : value::string(text); }

// Store URLs are the module's own valid UTF-16; anything else is kept out rather than failing.
std::string utf8_of(const wide_string& text) {
  try {
    return to_utf8(text);
  } catch (const std::exception&) {
    // Every URL that cannot be converted gets this same key, so such stores share a single entry.
    return "<not UTF-16>";
  }
}

// The finished records, one per kind. The lock is held for a swap or a copy only.
struct published_records {
  std::mutex lock;
  std::map<operation_kind, value> records;
};

published_records& published() {
  static published_records* const made = new published_records;  // never destroyed: used during exit
  return *made;
}

// Incremented before use, so the first finished operation has sequence 1.
std::atomic<std::uint64_t> operations{0};

}  // namespace

struct outcome_recording::record {
  enum class disposition { none, stored, applied, forgotten };
  struct entry {
    std::string key;
    bool is_domain = false;
    bool fetched = false;
    // Means something only once fetched is set; until then the 0 is just the initial value.
    int code = 0;
    std::string endpoint;
    int http_status = 0;
    request_failure failure = request_failure::none;
    std::string detail;
    disposition done = disposition::none;
    bool refused_write = false;
    bool stored_before = false;
    bool refused_by_service = false;
    std::size_t stores_found = 0;
  };

  // Has no initial value: the constructor of outcome_recording sets it right after making the
  // record.
  operation_kind kind;
  std::time_t started = std::time(nullptr);
  std::vector<entry> entries;  // in the order the operation met them
  // Maps a key to its position in entries. Positions stay right when the vector grows and moves
  // its elements, which pointers would not.
  std::map<std::string, std::size_t> index;
  bool app_settings_reset = false;
  bool app_settings_applied = false;
  // The schedule written last, for the next periodic synchronisation.
  struct schedule_note {
    std::optional<int> spread;  // a success's; none after a failure
    const char* respread = nullptr;
    int failures_ended = 0;
    int failed_syncs = 0;
    std::time_t next_attempt = 0;  // a failure's; 0 after a success
  };
  std::optional<schedule_note> schedule;

  // Finds the entry for a key or appends a blank one. The reference holds only until another key
  // is added, since that may reallocate the vector.
  entry& at(const std::string& key) {
    auto found = index.find(key);
    if (found != index.end()) return entries[found->second];
    // Must come before the append: the size is then the position the new entry is about to take.
    index.emplace(key, entries.size());
    entries.emplace_back();
    entries.back().key = key;
    return entries.back();
  }

  // Reduces an entry to one word. What was done with the store decides first; the code and the
  // operation kind decide only when nothing was done, or when a store was applied although its
  // fetch did not succeed. For example, in a synchronisation a store fetched with code 3, applied
  // and stored before gives "kept", not "applied".
  const char* outcome_of(const entry& e) const {
    if (e.is_domain) return e.code == codes::success ? "listed" : "not_listed";
    switch (e.done) {
      case disposition::forgotten: return "forgotten";
      case disposition::applied:
        // A claimant that keeps its stored claim through a passing fault is pointed at
        // again, not synchronised: it stays as it was stored.
        if (!e.fetched || e.code == codes::success) return "applied";
        break;
      case disposition::stored: return "stored";
      case disposition::none: break;
    }
    if (kind == operation_kind::synchronisation) return e.stored_before ? "kept" : "not_stored";
    // A bootstrap that fetched a store already stored as it is leaves it as it was.
    return (e.code == codes::success || e.code == codes::no_claimant) && !e.refused_write ? "kept" : "not_stored";
  }

  // Called by finish at the end of the operation, so the current time serves as the finish time.
  value to_json(int code, std::uint64_t sequence) const {
    value document = value::object();
    document["sequence"] = value::number(static_cast<std::int64_t>(sequence));
    document["code"] = value::number(code);
    document["started"] = value::string(rfc3339(started));
    document["finished"] = value::string(rfc3339(std::time(nullptr)));
    // An apply outranks a reset whichever was noted first, as both flags may be set in one
    // operation.
    document["app_settings"] =
        value::string(app_settings_applied ? "applied" : app_settings_reset ? "reset" : "unchanged");
    value stores = value::array();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const entry& e = entries[i];
      value item = value::object();
      item[e.is_domain ? "domain" : "store"] = value::string(e.key);
      // A store that was noted but not fetched gets null, so that its initial 0 is not read as a
      // success.
      item["code"] = e.fetched ? value::number(e.code) : value::null();
      item["fetched"] = value::boolean(e.fetched);
      item["endpoint"] = text_or_null(e.endpoint);
      item["http_status"] = e.http_status != 0 ? value::number(e.http_status) : value::null();
      const char* failure = failure_name(e.failure);
      item["transport_error"] = failure ? value::string(failure) : value::null();
      item["detail"] = text_or_null(e.detail);
      item["outcome"] = value::string(outcome_of(e));
      item["settings_write_refused"] = value::boolean(e.refused_write);
      // Only a forgotten store has a reason; for the others refused_by_service is not looked at.
      item["reason"] = e.done != disposition::forgotten ? value::null()
                       : e.refused_by_service         ? value::string("refused by the service")
                                                      : value::string("not named");
      if (e.is_domain) item["stores_found"] = value::number(static_cast<std::int64_t>(e.stores_found));
      // Assigning to the index just past the end grows the JSON array by one.
      stores[i] = std::move(item);
    }
    document["stores"] = std::move(stores);
    document["schedule"] = schedule_json();
    return document;
  }

  value schedule_json() const {
    if (!schedule) return value::null();
    value note = value::object();
    note["spread"] = schedule->spread ? value::number(*schedule->spread) : value::null();
    note["respread"] = schedule->respread != nullptr ? value::string(schedule->respread) : value::null();
    note["failures_ended"] = value::number(schedule->failures_ended);
    note["failed_syncs"] = value::number(schedule->failed_syncs);
    note["next_attempt"] = schedule->next_attempt != 0 ? value::string(rfc3339(schedule->next_attempt)) : value::null();
    return note;
  }
};

// The initialiser saves the outer recording before the body replaces it, which is what lets the
// destructor put it back.
outcome_recording::outcome_recording(operation_kind kind)
    : record_(std::make_unique<record>()), previous_(current_recording) {
  record_->kind = kind;
  current_recording = this;
}

outcome_recording::~outcome_recording() { current_recording = previous_; }

// Works once: the record is released at the end, so a second call returns at the top and later
// notes are dropped.
void outcome_recording::finish(int code) {
  if (!record_) return;
  // Taken outside the try, so an operation whose account is lost still uses up a number and
  // readers may see a gap.
  const std::uint64_t sequence = ++operations;
  try {
    // Rendered before the lock is taken, so readers wait only for the move into the map.
    value document = record_->to_json(code, sequence);
    published_records& records = published();
    std::lock_guard<std::mutex> guard(records.lock);
    records.records[record_->kind] = std::move(document);
  } catch (const std::exception& error) {
    // The operation itself is done and its code stands; only its account is lost.
    ZRN_TRACE(2, config_store_manager, 500, "the outcomes of an operation could not be kept: {0:s}",
              std::string(error.what()));
  }
  record_.reset();
}

// A finished recording stays current until it is destroyed and yields null here; notes made in
// that span do not reach the outer recording.
outcome_recording::record* outcome_recording::active_record() {
  return current_recording != nullptr ? current_recording->record_.get() : nullptr;
}

namespace {

// Copies the result of a request into an entry, replacing that of an earlier request for the same
// key but leaving the disposition and the other flags as they are.
outcome_recording::record::entry& note_request(outcome_recording::record::entry& e, int code, const payload& answer) {
  e.fetched = true;
  e.code = code;
  e.endpoint = answer.requested_url;
  e.http_status = answer.http_status;
  e.failure = answer.failure;
  e.detail = answer.failure_detail;
  return e;
}

}  // namespace

void outcome_recording::note_fetch(const wide_string& store_url, int code, const payload& answer) {
  if (record* r = active_record()) note_request(r->at(utf8_of(store_url)), code, answer);
}

void outcome_recording::note_discovery(const std::string& domain, int code, const payload& answer,
                                       std::size_t stores_found) {
  record* r = active_record();
  if (r == nullptr) return;
  record::entry& e = note_request(r->at(domain), code, answer);
  e.is_domain = true;
  e.stores_found = stores_found;
}

void outcome_recording::note_stored(const wide_string& store_url) {
  if (record* r = active_record()) {
    record::entry& e = r->at(utf8_of(store_url));
    // Storing never lowers an entry already applied or forgotten, so a store that is applied and
    // then stored still reads "applied".
    if (e.done == record::disposition::none) e.done = record::disposition::stored;
  }
}

void outcome_recording::note_applied(const wide_string& store_url) {
  if (record* r = active_record()) {
    // Overrides whatever was noted before, since a claimant is stored first and applied
    // afterwards.
    r->at(utf8_of(store_url)).done = record::disposition::applied;
    r->app_settings_applied = true;
  }
}

void outcome_recording::note_forgotten(const wide_string& store_url, bool refused_by_service) {
  if (record* r = active_record()) {
    record::entry& e = r->at(utf8_of(store_url));
    e.done = record::disposition::forgotten;
    e.refused_by_service = refused_by_service;
  }
}

void outcome_recording::note_write_refused(const wide_string& store_url) {
  if (record* r = active_record()) {
    record::entry& e = r->at(utf8_of(store_url));
    // Leaves the disposition alone, so a store can read "applied" and still show a refused write;
    // with no disposition outside a synchronisation, it turns "kept" into "not_stored".
    e.refused_write = true;
  }
}

void outcome_recording::note_stored_before(const std::set<wide_string>& store_urls) {
  if (record* r = active_record())
    for (const wide_string& store_url : store_urls) r->at(utf8_of(store_url)).stored_before = true;
}

void outcome_recording::note_app_settings_reset() {
  if (record* r = active_record()) r->app_settings_reset = true;
}

void outcome_recording::note_spread(int spread, const char* respread, int failures_ended) {
  if (record* r = active_record()) {
    // Replaces the whole note, so nothing of an earlier backoff remains; the last schedule noted
    // is the one reported.
    record::schedule_note& note = r->schedule.emplace();
    note.spread = spread;
    // Only the pointer is kept, so the text must live until finish has rendered the record; a
    // string literal does.
    note.respread = respread;
    note.failures_ended = failures_ended;
  }
}

void outcome_recording::note_backoff(int failures, std::int64_t next_attempt) {
  if (record* r = active_record()) {
    // Starts from a blank note, so spread and respread come out as null after a failure.
    record::schedule_note& note = r->schedule.emplace();
    note.failed_syncs = failures;
    note.next_attempt = static_cast<std::time_t>(next_attempt);
  }
}

// Copies the four kinds under one lock, so they belong to the same moment, and serialises after
// releasing it so that finishing operations are not held up.
std::string store_outcomes_json() {
  value document = value::object();
  {
    published_records& records = published();
    std::lock_guard<std::mutex> guard(records.lock);
    for (operation_kind kind : {operation_kind::discovery, operation_kind::bootstrap_by_store,
                                operation_kind::bootstrap_by_email, operation_kind::synchronisation}) {
      auto found = records.records.find(kind);
      document[kind_name(kind)] = found != records.records.end() ? found->second : value::null();
    }
  }
  return document.serialize();
}

}  // namespace ZRNConfigManager
