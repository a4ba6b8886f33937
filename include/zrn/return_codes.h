// The codes every int operation of the configuration manager returns. 0 is success.
#pragma once

#include "zrn/export.h"

#ifdef __cplusplus
namespace ZRNConfigManager::codes {

inline constexpr int success = 0;
inline constexpr int bad_argument = 1;          // or an internal failure, or a settings store that cannot be read
inline constexpr int no_answer = 3;             // no service endpoint gave a configuration
inline constexpr int no_stores_found = 4;       // discovery found no store list
inline constexpr int feature_disabled = 8;      // "configManagerEnabled" is off or unreadable
// The settings store holds no such value, block or mapping (get_last_sync and
// get_polling_interval before the first fetch wrote one).
inline constexpr int settings_not_found = 9;
inline constexpr int no_claimant = 10;          // fetched, but no store claims the app settings
inline constexpr int several_claimants = 12;    // more than one store claims the app settings
inline constexpr int public_key_unavailable = 14;
inline constexpr int signature_not_valid = 15;
inline constexpr int signature_missing = 18;
inline constexpr int outside_validity_window = 19;
// The settings store refused or failed a write; the operation left the state it found.
inline constexpr int settings_not_writable = 20;

// A short lower-case description of a code, for tools and logs; "unknown" for other values.
inline const char* describe(int code) {
  switch (code) {
    case success: return "success";
    case bad_argument: return "bad argument or internal failure";
    case no_answer: return "no answer from the service";
    case no_stores_found: return "no stores found";
    case feature_disabled: return "feature disabled";
    case settings_not_found: return "not found in the settings store";
    case no_claimant: return "fetched, no store claims the app settings";
    case several_claimants: return "more than one store claims the app settings";
    case public_key_unavailable: return "public key unavailable";
    case signature_not_valid: return "signature not valid";
    case signature_missing: return "answer carries no signature";
    case outside_validity_window: return "answer outside its validity window";
    case settings_not_writable: return "settings store not writable";
    default: return "unknown";
  }
}

}  // namespace ZRNConfigManager::codes
#endif
