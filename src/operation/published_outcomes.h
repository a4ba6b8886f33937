// The accounts tools read (HlvGetStoreOutcomes): the last finished operation of each kind.
//
// Threads: any. The lock is held to replace or copy the accounts, never across a request.
#pragma once

#include <cpprest/json.h>

#include <cstdint>
#include <memory>
#include <string>

#include "src/operation/operation_kind.h"
#include "src/operation/operation_outcomes.h"
#include "zrn/periodic_sync_decision.h"

namespace ZRNConfigManager {

// An account as published: JSON text, made once and shared by everything that shows it.
using published_account = std::shared_ptr<const std::string>;

// The account of an operation that ended with `code` replaces the previous one of its kind
// (a periodic synchronisation's is the synchronisation's); returns it as published, or null
// when it could not be made.
published_account publish_outcomes(const operation_outcomes& account, int code);

// The polling processor's latest tick: what `processor` decided at its `tick`-th tick since
// it started, and, for a due tick, that it synchronises now.
void publish_processor_tick(const char* processor, std::uint64_t tick, const periodic_sync_decision& decision);
// The end of that tick's synchronisation: its code and its account (null when none was kept).
void publish_processor_sync(std::uint64_t tick, int code, const published_account& account);

// Every kind's last account as one JSON text (UTF-8):
//   {"discovery": R, "bootstrap_by_store": R, "bootstrap_by_email": R, "synchronisation": R,
//    "processor": P}
// with null for a kind not run yet (and for a processor that never ticked), P =
//   {"name": text, "tick": n, "time": t, "decision": "off"|"never_synchronised"|
//    "unreadable_last_sync"|"due"|"waiting"|"backing_off", "due_at": t|null, "failures": n,
//    "synchronising": b, "sync": null | {"code": c, "account": R|null}}
// (the tick's decision, and for a due tick its synchronisation, running or ended), and R =
//   {"sequence": n, "code": c, "started": t, "finished": t, "app_settings": "applied"|"reset"|"unchanged",
//    "stores": [{"store": url | "domain": name, "code": c, "fetched": b, "endpoint": url|null,
//                "http_status": s|null, "transport_error": kind|null, "detail": text|null,
//                "outcome": "applied"|"stored"|"kept"|"forgotten"|"not_stored" (discovery:
//                "listed"|"not_listed"), "reason": text|null, "settings_write_refused": b,
//                "stores_found": n (discovery only)}],
//    "schedule": null (nothing written) | {"spread": n | null, "respread": "caller" | "end_of_backoff" | null,
//                 "failures_ended": n, "failed_syncs": n, "next_attempt": t | null}}
// Times are RFC 3339 UTC; `sequence` counts the operations of the process, so a reader can
// tell a new account from one it has seen. Made again only after an account changed.
std::string store_outcomes_json();

}  // namespace ZRNConfigManager
