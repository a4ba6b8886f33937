// The check every answer passes before the store manager acts on it: a signature present,
// the document inside its window, and the token verified with the published key. The key
// lives in the settings store; it is fetched when none is held, and once more when the held
// one no longer verifies (the service may have rotated it).
#include "src/validation/payload_signature_check.h"

#include <cstdint>
#include <limits>
#include <string>

#include "src/base/tracing.h"
#include "src/outside/settings_interface.h"
#include "src/util/text_conversions.h"
#include "src/validation/payload_lifetime.h"
#include "src/validation/signature_validator.h"
#include "src/validation/validation_codes.h"
#include "zrn/return_codes.h"

namespace ZRNConfigManager {
namespace {

// Null or anything but an integer counts as 0; an integer too large for 64 bits signed is
// a time far in the future.
std::int64_t window_bound(const web::json::value& member) {
  // A fraction or a string ends here too. As "exp" the 0 closes the window for any present-day
  // time; as "iat" it leaves the lower bound open.
  if (!member.is_integer()) return 0;
  const web::json::number& number = member.as_number();
  if (number.is_int64()) return number.to_int64();
  // Reached from 9223372036854775808 upwards: such an "exp" never passes, while such an "iat"
  // keeps the window shut.
  return std::numeric_limits<std::int64_t>::max();
}

}  // namespace

payload_lifetime check_payload_lifetime(const web::json::value& document, std::int64_t now) {
  try {
    // at throws when the member is missing or the document is not an object; the handler below
    // turns that into outside_window.
    const std::int64_t iat = window_bound(document.at(U("iat")));
    const std::int64_t exp = window_bound(document.at(U("exp")));
    // 64-bit values go out as text: a 32-bit trace value would misreport times past 2038.
    ZRN_TRACE(3, config_store_manager, 330, "answer valid from {0:s} to {1:s} (UNIX seconds), now {2:s}",
              std::to_string(iat), std::to_string(exp), std::to_string(now));
    // Both ends belong to the window: with iat 100 and exp 200, the times 100 and 200 are inside,
    // 99 and 201 outside.
    return iat <= now && now <= exp ? payload_lifetime::inside_window : payload_lifetime::outside_window;
  } catch (const std::exception& failure) {
    ZRN_TRACE(3, config_store_manager, 331, "answer has no readable validity window: {0:s}", failure.what());
    return payload_lifetime::outside_window;
  }
}

std::optional<std::int64_t> issued_at(const web::json::value& document) {
  // These tests come first because at would throw here with no handler around it. An "iat" of null
  // is present and so gives 0, not an empty result.
  if (!document.is_object() || !document.has_field(U("iat"))) return std::nullopt;
  return window_bound(document.at(U("iat")));
}

// With a stored iat of 1000, older answers are held back from now = 1000 on, but not at 999.
bool holds_older_answers_back(std::int64_t stored_iat, std::int64_t now) { return stored_iat <= now; }

// The tests that need no key run first, so an answer without a signature or outside its window
// costs neither a read of the settings store nor a fetch. After that at most one fetch is made per
// call: either because no key was held, or because the held one failed.
int verify_payload_signature(payload& answer, const std::string& public_key_url, const held_key_read& held_key,
                             const public_key_fetch& fetch_key, const operation_context& context) {
  ZRN_TRACE(4, config_store_manager, 300, "verifying the signature of the answer");
  if (!answer.has_signature()) {
    ZRN_TRACE(1, config_store_manager, 301, "answer carries no signature");
    return codes::signature_missing;
  }
  if (public_key_url.empty()) {
    ZRN_TRACE(1, config_store_manager, 302, "no public key URL to verify the answer with");
    return codes::public_key_unavailable;
  }
  if (check_payload_lifetime(answer.value, context.now()) != payload_lifetime::inside_window) {
    ZRN_TRACE(1, config_store_manager, 303, "answer outside its validity window");
    return codes::outside_validity_window;
  }

  wide_string key;
  bool fresh_key = false;
  // Any code but 0 counts as no key held and leads to the fetch; the code itself is only traced.
  const int held = held_key(key);
  if (held != 0) {
    ZRN_TRACE(3, config_store_manager, 304, "no public key held (settings store code {0:d}); fetching it", held);
    const int fetched = fetch_key(public_key_url, key);
    if (fetched != 0) return fetched;
    fresh_key = true;
  }
  // Applies to a held key as well as a fetched one: an empty held key is refused here and does not
  // cause a fetch.
  if (key.empty()) {
    ZRN_TRACE(4, config_store_manager, 305, "public key is empty; answer not verified");
    return codes::signature_not_valid;
  }

  const signature_validator validator;
  ZRN_TRACE(3, config_store_manager, 306, "verifying the answer with public key {0:w}", key);
  const int verified = validator.validate_token(answer.value_text, answer.signature, key);
  // Any code but verified leads on to the new fetch, a refused certificate as much as a signature
  // that does not match, since a rotated key can show itself either way.
  if (verified != validation_codes::verified) {
    ZRN_TRACE(1, config_store_manager, 307, "signature of the answer did not verify (code {0:d})", verified);
    // The service was asked a moment ago in this same call, so asking again is left out.
    if (fresh_key) return codes::signature_not_valid;

    // Overwrites the key that failed, so the second validate_token below runs with the new text. A
    // failed fetch returns its own code, which tells the caller that no replacement key could be
    // had, rather than that the signature was wrong.
    const int refetched = fetch_key(public_key_url, key);
    if (refetched != 0) {
      ZRN_TRACE(1, config_store_manager, 308, "fetching the public key again from {0:s} failed with code {1:d}",
                public_key_url, refetched);
      return refetched;
    }
    const int reverified = validator.validate_token(answer.value_text, answer.signature, key);
    if (reverified != validation_codes::verified) {
      ZRN_TRACE(1, config_store_manager, 309,
                "signature did not verify with the key fetched again from {0:s} (code {1:d})",
                public_key_url, reverified);
      return codes::signature_not_valid;
    }
  }
  ZRN_TRACE(4, config_store_manager, 310, "signature of the answer verified");
  return codes::success;
}

int fetch_public_key(const std::string& public_key_url, wide_string& key, Settings::SettingsInterface& settings_store,
                     const key_service_request& request) {
  ZRN_TRACE(3, config_store_manager, 320, "fetching the public key from {0:s}", public_key_url);
  try {
    payload answer = request(public_key_url);
    if (!answer.has_value()) {
      ZRN_TRACE(3, config_store_manager, 321, "public key service gave no answer");
      return codes::public_key_unavailable;
    }
    // A missing member, a value that is not a string and invalid UTF-8 all throw on this line,
    // before SetPublicKey is reached, which is why the stored key survives a bad answer.
    key = to_wide(answer.value.at(U("certificate")).as_string());
    // If this throws, key already holds the new text although the result is
    // public_key_unavailable, so callers must go by the code and not by the key.
    settings_store.SetPublicKey(Settings::selectors::managed, key);
    ZRN_TRACE(4, config_store_manager, 322, "public key fetched and stored");
    return codes::success;
  } catch (const std::exception& failure) {
    ZRN_TRACE(1, config_store_manager, 323, "fetching the public key failed: {0:s}", failure.what());
    return codes::public_key_unavailable;
  }
}

}  // namespace ZRNConfigManager
