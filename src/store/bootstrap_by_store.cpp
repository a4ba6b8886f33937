// Bootstrap of one store, and the fetch steps that the e-mail bootstrap, discovery and the
// synchronisation reuse.
#include <exception>
#include <memory>

#include "src/common/text_conversions.h"
#include "src/base/tracing.h"
#include "src/outside/settings_interface.h"
#include "src/store/app_settings_applier.h"
#include "src/store/service_endpoint.h"
#include "src/store/store_url.h"
#include "src/validation/base64.h"
#include "zrn/config_store_manager.h"
#include "zrn/return_codes.h"

namespace ZRNConfigManager {

namespace {

constexpr long claimant_polling_interval = 21600000;  // 6 hours
constexpr long other_polling_interval = 86400000;     // 24 hours

}  // namespace

bool config_store_manager::find_app_config_stores(std::set<wide_string>* stores) {
  ZRN_TRACE(3, config_store_manager, 60);
  int count = 0;
  if (settings_store->GetSubPathCount(0, store_block_list, &count) != 0) return false;
  for (int index = 0; index < count; ++index) {
    wide_string block_name;
    if (settings_store->GetSubPath(0, store_block_list, index, &block_name) != 0) continue;
    bool claims = false;
    if (settings_store->GetBoolean(0, store_product_path(block_name), u"useForAppConfig", &claims, 1) != 0 || !claims)
      continue;
    wide_string store_url;
    if (!store_url_from_block_name(block_name, store_url)) continue;
    ZRN_TRACE(3, config_store_manager, 61, store_url);
    stores->insert(store_url);
  }
  return !stores->empty();
}

int config_store_manager::fetch_and_verify(CloudConfigClient* client, ServiceEndpoint* endpoint, payload& answer) {
  if (client == nullptr) {
    ZRN_TRACE(1, config_store_manager, 62);
    return codes::no_answer;
  }
  for (int attempt = 0;;) {
    answer = client->query_config_async();
    if (!answer.has_value()) {
      ZRN_TRACE(2, config_store_manager, 63, answer.fetch_status);
      return codes::no_answer;
    }
    int code = verify_payload_signature(answer, endpoint->public_key_url);
    if (code == codes::success) return code;
    if (code != codes::outside_validity_window) {
      ZRN_TRACE(1, config_store_manager, 64, code);
      return code;
    }
    // A stale or early answer may come from a cache on the way; a fresh query can cure it.
    ZRN_TRACE(2, config_store_manager, 65, attempt);
    if (++attempt >= max_fetch_attempts) return code;
  }
}

int config_store_manager::fetch_store_config(const wide_string& store_url, payload& answer) {
  try {
    const std::string utf8_url = without_double_quotes(to_utf8(store_url));
    const std::string segment = base64url_encode(utf8_url);
    ZRN_TRACE(3, config_store_manager, 66, utf8_url, segment);

    std::unique_ptr<std::list<ServiceEndpoint*>> endpoints(active_endpoints());
    ServiceEndpoint* answered = nullptr;
    // Forgetting a store is final, so only a refusal by every deployment asked counts as
    // one; a deployment that could not be reached leaves the store as it is.
    bool every_endpoint_refused = !endpoints->empty();
    for (ServiceEndpoint* endpoint : *endpoints) {
      std::unique_ptr<CloudConfigClient> client(build_client_with_store(endpoint->store_lookup_url, segment));
      int code = fetch_and_verify(client.get(), endpoint, answer);
      if (code == codes::success) {
        answered = endpoint;
        break;
      }
      if (code != codes::no_answer) return code;
      every_endpoint_refused = every_endpoint_refused && answer.fetch_status == -1;
    }
    if (answered == nullptr) {
      answer.fetch_status = every_endpoint_refused ? -1 : 0;
      ZRN_TRACE(3, config_store_manager, 67, utf8_url);
      return codes::no_answer;
    }

    ZRN_TRACE(3, config_store_manager, 68, answered->store_lookup_url);
    record_last_sync();
    if (!is_app_settings_configured(answer)) {
      ZRN_TRACE(3, config_store_manager, 69, utf8_url);
      set_polling_interval(other_polling_interval);
      return codes::no_claimant;
    }
    // Only a JSON true claims the app settings; the string "true" serialises with quotes.
    if (answer.value["tessary"]["useForAppConfig"].serialize() == "true") {
      set_polling_interval(claimant_polling_interval);
      add_app_config_store(utf8_url);
      ZRN_TRACE(3, config_store_manager, 70, utf8_url);
      return codes::success;
    }
    ZRN_TRACE(3, config_store_manager, 71, utf8_url);
    set_polling_interval(other_polling_interval);
    return codes::no_claimant;
  } catch (const std::exception& error) {
    // A URL that is not UTF-16 or an answer of an unexpected shape fails this store only.
    ZRN_TRACE(1, config_store_manager, 72, store_url, std::string(error.what()));
    answer.fetch_status = 0;
    return codes::bad_argument;
  }
}

int config_store_manager::bootstrap_config_store_by_store(const wide_string& store_url) {
  ZRN_TRACE(4, config_store_manager, 73);
  if (!is_feature_flag_enabled()) {
    ZRN_TRACE(3, config_store_manager, 74);
    ZRN_TRACE(4, config_store_manager, 75);
    return codes::feature_disabled;
  }
  int result = codes::bad_argument;
  try {
    ZRN_TRACE(3, config_store_manager, 76, store_url);
    wide_string normalised;
    if (normalise_store_url(store_url, normalised)) {
      ZRN_TRACE(3, config_store_manager, 77, normalised);
      std::set<wide_string> claimants;
      bool claimed = find_app_config_stores(&claimants);
      payload answer;
      result = fetch_store_config(normalised, answer);
      if (result == codes::success) {
        if (!claimed) {
          save_config_store_payload(normalised, answer);
          set_config_store_category_path(normalised);
        } else if (claimants.count(normalised) != 0) {
          ZRN_TRACE(3, config_store_manager, 78, normalised);
        } else {
          ZRN_TRACE(3, config_store_manager, 79, normalised);
          result = codes::several_claimants;
        }
      } else if (result == codes::no_claimant) {
        ZRN_TRACE(3, config_store_manager, 80, normalised);
        save_config_store_payload(normalised, answer);
      }
    }
  } catch (const std::exception& error) {
    ZRN_TRACE(1, config_store_manager, 81, std::string(error.what()));
    result = codes::bad_argument;
  }
  if (result != codes::success && result != codes::no_claimant && result != codes::several_claimants)
    ZRN_TRACE(4, config_store_manager, 82, result);
  return result;
}

}  // namespace ZRNConfigManager
