// The accounts tools read (HlvGetStoreOutcomes): the last finished operation of each kind.
//
// Threads: any. The lock is held to replace or copy the accounts, never across a request.
#pragma once

#include <string>

#include "src/operation/operation_kind.h"
#include "src/operation/operation_outcomes.h"

namespace ZRNConfigManager {

// The account of an operation that ended with `code` replaces the previous one of its kind;
// a periodic synchronisation's is also the synchronisation's.
void publish_outcomes(const operation_outcomes& account, int code);

// Every kind's last account as one JSON text (UTF-8):
//   {"discovery": R, "bootstrap_by_store": R, "bootstrap_by_email": R, "synchronisation": R}
// with null for a kind not run yet, and R =
//   {"sequence": n, "code": c, "started": t, "finished": t, "app_settings": "applied"|"reset"|"unchanged",
//    "stores": [{"store": url | "domain": name, "code": c, "fetched": b, "endpoint": url|null,
//                "http_status": s|null, "transport_error": kind|null, "detail": text|null,
//                "outcome": "applied"|"stored"|"kept"|"forgotten"|"not_stored" (discovery:
//                "listed"|"not_listed"), "reason": text|null, "settings_write_refused": b,
//                "stores_found": n (discovery only)}]}
// Times are RFC 3339 UTC; `sequence` counts the operations of the process, so a reader can
// tell a new account from one it has seen. Made again only after an account changed.
std::string store_outcomes_json();

}  // namespace ZRNConfigManager
