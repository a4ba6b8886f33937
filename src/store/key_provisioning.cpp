// The signature check as the engine runs it: the key fetched through the manager's
// build_client_signature slot with the operation's cancellation, and one fetch of it shared by
// the stores checked side by side that miss it together; the key held as the operation first
// read it, or as its last fetch brought it.
#include <memory>

#include "src/client/cancellable_query.h"
#include "src/outside/settings_interface.h"
#include "src/store/store_engine.h"
#include "src/validation/payload_signature_check.h"
#include "zrn/return_codes.h"

namespace ZRNConfigManager {

int store_engine::verify_payload_signature(operation_context& context, payload& answer, std::string public_key_url) {
  return ZRNConfigManager::verify_payload_signature(
      answer, public_key_url, [&](wide_string& key) { return read_held_key(context, key); },
      [&](const std::string& url, wide_string& key) { return fetch_public_key(context, url, key); }, context);
}

int store_engine::read_held_key(operation_context& context, wide_string& key) {
  return context.public_key().get(
      [this](wide_string* read) { return settings().GetPublicKey(Settings::selectors::managed, read); }, &key);
}

int store_engine::fetch_public_key(operation_context& context, const std::string& public_key_url, wide_string& key) {
  const int code = fetch_shared_public_key(context, public_key_url, key);
  // The operation's later answers are checked with the key fetched, not the one it read first.
  if (code == codes::success) context.public_key().replace(key);
  return code;
}

int store_engine::fetch_shared_public_key(operation_context& context, const std::string& public_key_url,
                                          wide_string& key) {
  key_fetch& shared = key_fetch_;
  {
    std::unique_lock<std::mutex> guard(shared.lock);
    if (shared.in_flight) {
      if (shared.url != public_key_url) {
        guard.unlock();
        return fetch_public_key_now(context, public_key_url, key);  // another deployment's key
      }
      const std::uint64_t awaited = shared.completed;
      shared.finished.wait(guard, [&] { return shared.completed != awaited; });
      if (shared.code == codes::success) {
        key = shared.key;
        return shared.code;
      }
      // A fetch that another operation's cancellation ended says nothing about the key
      // service: this operation, still running, asks for itself.
      if (!shared.cancelled || context.cancelled()) return shared.code;
      guard.unlock();
      return fetch_public_key_now(context, public_key_url, key);
    }
    shared.in_flight = true;
    shared.url = public_key_url;
  }
  const int code = fetch_public_key_now(context, public_key_url, key);
  {
    std::lock_guard<std::mutex> guard(shared.lock);
    shared.in_flight = false;
    shared.code = code;
    shared.cancelled = context.cancelled();
    if (code == codes::success) shared.key = key;
    ++shared.completed;
  }
  shared.finished.notify_all();
  return code;
}

int store_engine::fetch_public_key_now(operation_context& context, const std::string& public_key_url,
                                       wide_string& key) {
  return ZRNConfigManager::fetch_public_key(public_key_url, key, settings(), [&](const std::string& url) {
    const std::unique_ptr<CloudConfigClient> client(shell_.build_client_signature(url));
    return client ? query_config(*client, context.cancellation()) : payload();
  });
}

}  // namespace ZRNConfigManager
