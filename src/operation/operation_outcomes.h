// The account of one operation for tools: for each store (or, for a discovery, the domain)
// its code, the endpoint asked, the HTTP status or the transport's failure, and whether it
// was stored, applied, kept or forgotten.
//
// Threads: noted by the thread that settles the operation's results, one at a time; an
// account is never shared between operations.
#pragma once

#include <cpprest/json.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "src/operation/operation_kind.h"
#include "zrn/payload.h"
#include "zrn/wide_text.h"

namespace ZRNConfigManager {

class operation_outcomes {
 public:
  // An account that notes nothing when not `kept` (the operation is not one tools read).
  operation_outcomes(operation_kind kind, bool kept);

  operation_kind kind() const { return kind_; }
  bool kept() const { return kept_; }

  // URLs in the module's normal form.
  // A store's fetch and verification ended with `code` (after settling); `answer` tells how.
  void note_fetch(const wide_string& store_url, int code, const payload& answer);
  // A discovery of `domain` ended with `code`, listing `stores_found` stores.
  void note_discovery(const std::string& domain, int code, const payload& answer, std::size_t stores_found);
  void note_stored(const wide_string& store_url);
  void note_applied(const wide_string& store_url);
  void note_forgotten(const wide_string& store_url, bool refused_by_service);
  // The settings store refused a write for the store.
  void note_write_refused(const wide_string& store_url);
  // The stores that were stored before a synchronisation: they are kept unless noted otherwise.
  void note_stored_before(const std::set<wide_string>& store_urls);
  // The path mappings were reset: the client uses its default settings.
  void note_app_settings_reset();
  // What the operation left for the next periodic synchronisation: the spread a success drew
  // (with why it re-spread over the interval: "caller" or "end_of_backoff", or null, and the
  // failed periodic synchronisations it ended), or the backoff a failure set. The last one
  // noted is the one shown.
  void note_spread(int spread, const char* respread, int failures_ended);
  void note_backoff(int failures, std::int64_t next_attempt);

  // The account with the operation's code as JSON text, as store_outcomes_json shows it
  // (published_outcomes.h).
  std::string to_json_text(int code, std::uint64_t sequence) const;

 private:
  enum class disposition { none, stored, applied, forgotten };
  struct entry {
    std::string key;
    bool is_domain = false;
    bool fetched = false;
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

  // The schedule written last.
  struct schedule_note {
    std::optional<int> spread;  // a success's; none after a failure
    const char* respread = nullptr;
    int failures_ended = 0;
    int failed_syncs = 0;
    std::time_t next_attempt = 0;  // a failure's; 0 after a success
  };

  entry& at(const std::string& key);
  web::json::value schedule_json() const;
  entry& note_request(entry& e, int code, const payload& answer);
  const char* outcome_of(const entry& e) const;

  operation_kind kind_;
  bool kept_;
  std::time_t started_ = std::time(nullptr);
  std::vector<entry> entries_;  // in the order the operation met them
  std::map<std::string, std::size_t> index_;
  bool app_settings_reset_ = false;
  bool app_settings_applied_ = false;
  std::optional<schedule_note> schedule_;
};

}  // namespace ZRNConfigManager
