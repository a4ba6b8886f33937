// What became of each store in the last operation of each kind, for tools: the store's
// code, the endpoint asked, the HTTP status or the transport's failure, and whether the
// store was stored, applied, kept or forgotten.
//
// An operation is recorded by an outcome_recording on the thread that runs it (the facades
// and the poller make one around each operation); the store operations note their steps
// through the static note_* functions, which do nothing on a thread without a recording.
// Steps are noted on the operation's own thread only, so a recording needs no lock; the
// finished record replaces the previous one of its kind under a lock held for the swap
// alone, never across a request.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "zrn/payload.h"
#include "zrn/wide_text.h"

namespace ZRNConfigManager {

enum class operation_kind { discovery, bootstrap_by_store, bootstrap_by_email, synchronisation };

class outcome_recording {
 public:
  explicit outcome_recording(operation_kind kind);
  // A recording that was not finished (an exception went through) is dropped.
  ~outcome_recording();
  outcome_recording(const outcome_recording&) = delete;
  outcome_recording& operator=(const outcome_recording&) = delete;

  // Publishes the record with the operation's code, replacing the previous one of its kind.
  void finish(int code);

  // The steps, for the store operations. URLs in the module's normal form.
  // A store's fetch and verification ended with `code` (after settling); `answer` tells how.
  static void note_fetch(const wide_string& store_url, int code, const payload& answer);
  // A discovery of `domain` ended with `code`, listing `stores_found` stores.
  static void note_discovery(const std::string& domain, int code, const payload& answer, std::size_t stores_found);
  static void note_stored(const wide_string& store_url);
  static void note_applied(const wide_string& store_url);
  static void note_forgotten(const wide_string& store_url, bool refused_by_service);
  // The settings store refused a write for the store.
  static void note_write_refused(const wide_string& store_url);
  // The stores that were stored before a synchronisation: they are kept unless noted otherwise.
  static void note_stored_before(const std::set<wide_string>& store_urls);
  // The path mappings were reset: the client uses its default settings.
  static void note_app_settings_reset();
  // What the operation left for the next periodic synchronisation: the spread a success drew
  // (with why it re-spread over the interval: "caller" or "end_of_backoff", or null, and the
  // failed periodic synchronisations it ended), or the backoff a failure set.
  static void note_spread(int spread, const char* respread, int failures_ended);
  static void note_backoff(int failures, std::int64_t next_attempt);

  struct record;

 private:
  static record* active_record();  // the calling thread's, or null

  std::unique_ptr<record> record_;
  outcome_recording* previous_;  // the recording this one interrupted on the thread, if any
};

// Runs `operation` (which returns its code) under a recording of `kind`.
template <typename Operation>
int recorded(operation_kind kind, Operation operation) {
  outcome_recording recording(kind);
  const int code = operation();
  recording.finish(code);
  return code;
}

// The last finished record of every kind as one JSON text (UTF-8):
//   {"discovery": R, "bootstrap_by_store": R, "bootstrap_by_email": R, "synchronisation": R}
// with null for a kind not run yet, and R =
//   {"sequence": n, "code": c, "started": t, "finished": t, "app_settings": "applied"|"reset"|"unchanged",
//    "stores": [{"store": url | "domain": name, "code": c, "fetched": b, "endpoint": url|null,
//                "http_status": s|null, "transport_error": kind|null, "detail": text|null,
//                "outcome": "applied"|"stored"|"kept"|"forgotten"|"not_stored" (discovery:
//                "listed"|"not_listed"), "reason": text|null, "settings_write_refused": b,
//                "stores_found": n (discovery only)}],
//    "schedule": null (nothing written) | {"spread": n | null, "respread": "caller" | "end_of_backoff" | null,
//                 "failures_ended": n, "failed_syncs": n, "next_attempt": t | null}}
// Times are RFC 3339 UTC; `sequence` counts the operations of the process, so a reader can
// tell a new record from one it has seen.
std::string store_outcomes_json();

}  // namespace ZRNConfigManager
