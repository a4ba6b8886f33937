// The validity window of a configuration document.
#pragma once

#include <cpprest/json.h>

#include <cstdint>
#include <optional>

namespace ZRNConfigManager {

enum class payload_lifetime { inside_window, outside_window };

// inside_window when the document's "iat" <= now <= "exp" (whole UTC seconds, no allowance
// for clock skew); outside_window otherwise: a member missing, the document not an object, or
// now outside the window. "iat" or "exp" that is null or not an integer counts as 0; integers
// are read as 64-bit, so windows past 2038 hold. Never throws. Any thread.
payload_lifetime check_payload_lifetime(const web::json::value& document, std::int64_t now);

// The document's "iat" as check_payload_lifetime reads it; none when the document is not an
// object or has no "iat". Never throws. Any thread.
std::optional<std::int64_t> issued_at(const web::json::value& document);

// Whether the "iat" of a stored document may hold back older answers for its store: only
// while it is not later than now plus the window's allowance (none), so that a service
// clock that once ran ahead cannot shut the store out for good. Any thread.
bool holds_older_answers_back(std::int64_t stored_iat, std::int64_t now);

}  // namespace ZRNConfigManager
