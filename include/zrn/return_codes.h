// The codes every int operation of the configuration manager returns. 0 is success.
#pragma once

#ifdef __cplusplus
namespace ZRNConfigManager::codes {

inline constexpr int success = 0;
inline constexpr int bad_argument = 1;          // or an internal failure
inline constexpr int no_answer = 3;             // no service endpoint gave a configuration
inline constexpr int no_stores_found = 4;       // discovery found no store list
inline constexpr int store_refused_block = 7;   // the settings store refused a block (internal only)
inline constexpr int feature_disabled = 8;      // "configManagerEnabled" is off or unreadable
inline constexpr int no_claimant = 10;          // fetched, but no store claims the app settings
inline constexpr int several_claimants = 12;    // more than one store claims the app settings
inline constexpr int public_key_unavailable = 14;
inline constexpr int signature_not_valid = 15;
inline constexpr int signature_missing = 18;
inline constexpr int outside_validity_window = 19;

// A short lower-case description of a code, for tools and logs; "unknown" for other values.
inline const char* describe(int code) {
  switch (code) {
    case success: return "success";
    case bad_argument: return "bad argument or internal failure";
    case no_answer: return "no answer from the service";
    case no_stores_found: return "no stores found";
    case store_refused_block: return "settings store refused the block";
    case feature_disabled: return "feature disabled";
    case no_claimant: return "fetched, no store claims the app settings";
    case several_claimants: return "more than one store claims the app settings";
    case public_key_unavailable: return "public key unavailable";
    case signature_not_valid: return "signature not valid";
    case signature_missing: return "answer carries no signature";
    case outside_validity_window: return "answer outside its validity window";
    default: return "unknown";
  }
}

}  // namespace ZRNConfigManager::codes
#endif
