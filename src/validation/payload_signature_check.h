// The check every answer passes before the store engine acts on it, and the provisioning of
// the key it is checked with. The key lives in the settings store; it is fetched when none is
// held, and once more when the held one no longer verifies (the service may have rotated it).
//
// Threads: any number of checks at once; the settings store and the held key are the only
// shared state.
#pragma once

#include <functional>
#include <string>

#include "src/operation/operation_context.h"
#include "zrn/payload.h"
#include "zrn/wide_text.h"

namespace Settings {
class SettingsInterface;
}

namespace ZRNConfigManager {

// How a check obtains a key it does not hold, or one that replaces the held one: 0 with the
// key fetched from `public_key_url` (and stored), or public_key_unavailable (14).
using public_key_fetch = std::function<int(const std::string& public_key_url, wide_string& key)>;

// The key held: 0 with it, or the settings store's code when it holds none.
using held_key_read = std::function<int(wide_string& key)>;

// One request to the key service at `url`: its answer.
using key_service_request = std::function<payload(const std::string& url)>;

// 0 when the answer carries a signature, lies inside its window at the context's time and
// verifies with the held key (read through `held_key`), a freshly fetched one, or the key
// fetched again after the held one failed; otherwise 18 (no signature), 14 (no key URL, or a
// needed key fetch failed), 19 (outside its window) or 15 (the key is empty or the token did
// not verify).
int verify_payload_signature(payload& answer, const std::string& public_key_url, const held_key_read& held_key,
                             const public_key_fetch& fetch_key, const operation_context& context);

// Asks the key service once through `request` and stores the key it answers with: 0 with the
// key, or 14 when no answer came or it holds no string "certificate" (the stored key is then
// left alone). The key is stored before anything has checked it: every use checks it.
int fetch_public_key(const std::string& public_key_url, wide_string& key, Settings::SettingsInterface& settings_store,
                     const key_service_request& request);

}  // namespace ZRNConfigManager
