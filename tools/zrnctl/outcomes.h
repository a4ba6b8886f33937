// What the module recorded of each store in its last operation of a kind (HlvGetStoreOutcomes),
// and the words that tell a user what happened to a store, why, and what to try.
#pragma once

#include <cpprest/json.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zrnctl {

struct store_result {
  std::string store;  // the store's URL, or for a discovery the domain
  std::optional<int> code;  // none when it was not fetched
  std::string endpoint;     // the URL asked
  std::optional<int> http_status;
  std::string transport_error;  // empty, or a kind such as "connection_refused"
  std::string detail;           // the transport's own words
  std::string outcome;  // applied, stored, kept, forgotten, not_stored (discovery: listed, not_listed)
  std::string reason;   // why it was forgotten
  bool write_refused = false;
  int stores_found = 0;
};

struct operation_result {
  std::int64_t sequence = 0;
  int code = 0;
  std::string finished;      // RFC 3339 UTC
  std::string app_settings;  // applied, reset or unchanged
  std::vector<store_result> stores;
  // What it left for the next periodic synchronisation, when the record says.
  // Why it drew the next one anywhere in the interval: "caller" (a bootstrap or a caller's
  // synchronisation) or "end_of_backoff"; empty when it did not.
  std::string respread;
  int failures_ended = 0;     // the failed periodic synchronisations its success ended
  std::optional<int> spread;  // after a success: ten-thousandths of the interval added to it
  int failed_syncs = 0;       // after a failed periodic one: the count in a row
  std::string next_attempt;   // after a failed periodic one: RFC 3339 UTC, or empty

  const store_result* find(const std::string& store) const;
};

// The module's whole record (HlvGetStoreOutcomes), parsed; JSON null when it cannot be read.
web::json::value outcomes_document();

// The last record of `kind` ("discovery", "bootstrap_by_store", "bootstrap_by_email",
// "synchronisation"), or nothing when there is none.
std::optional<operation_result> last_operation(const std::string& kind);

// One operation's record, as the module's record holds it. Throws web::json::json_exception
// for a record of another shape.
operation_result operation_of(const web::json::value& record);

// A store failed when it was fetched and came back with neither 0 nor 10 and was not
// forgotten for it, or when the settings store refused to keep it.
bool store_failed(const store_result& result);

// Why the store or domain did not come through, in words: "no answer from the service:
// connection refused by https://127.0.0.1:9/...", "HTTP 404 from ...", "signature not valid
// (15)", "the settings store ... is read-only". Empty when it did.
std::string cause_of(const store_result& result);

// What to try for that cause; empty when there is nothing to say.
std::string hint_for(const store_result& result);

// A command's exit status: the module's code when it is not success, else the code of the
// first store that failed (20 for a write the settings store refused), else 0.
int exit_status(int module_code, const std::vector<store_result>& stores);

// Says each failed store's hint once, and the code's own hint when no store had one.
void add_hints(class report& out, const std::vector<store_result>& stores);

// The store's result as a JSON member of a command's document.
web::json::value result_json(const store_result& result);

}  // namespace zrnctl
