// The validity window of a configuration document.
#pragma once

#include <cpprest/json.h>

namespace ZRNConfigManager {

enum class payload_lifetime { inside_window, outside_window };

// inside_window when the document's "iat" <= now <= "exp" (whole UTC seconds, no allowance
// for clock skew); outside_window otherwise: a member missing, the document not an object, or
// now outside the window. "iat" or "exp" that is null or not an integer counts as 0; integers
// are read as 64-bit, so windows past 2038 hold. Never throws. Any thread.
payload_lifetime check_payload_lifetime(const web::json::value& document);

}  // namespace ZRNConfigManager
