// Discovery of an e-mail domain's stores, and the bootstrap of several stores at once.
#include <exception>
#include <memory>

#include "src/util/text_conversions.h"
#include "src/base/tracing.h"
#include "src/outside/settings_interface.h"
#include "src/store/email_domain.h"
#include "src/store/service_endpoint.h"
#include "src/store/store_url_normalisation.h"
#include "src/util/store_url.h"
#include "zrn/config_store_manager.h"
#include "zrn/return_codes.h"

namespace ZRNConfigManager {

web::json::value config_store_manager::extract_store_urls(payload& answer) {
  ZRN_TRACE(4, config_store_manager, 102, "reading the store URLs of a discovery answer");
  if (!answer.has_value()) {
    ZRN_TRACE(3, config_store_manager, 103, "discovery answer holds no document");
    ZRN_TRACE(4, config_store_manager, 104, "no store URLs read");
    return web::json::value::null();
  }
  ZRN_TRACE(3, config_store_manager, 105, "discovery answer {0:s}", answer.value.serialize());
  web::json::value urls = answer.value["tessary"]["serviceUrls"];
  if (!urls.is_null()) ZRN_TRACE(3, config_store_manager, 106, "store URLs found: {0:s}", urls.serialize());
  return urls;
}

int config_store_manager::auto_discovery_by_email(const wide_string& email, std::set<wide_string>* stores) {
  ZRN_TRACE(4, config_store_manager, 107, "discovery by e-mail requested");
  const wide_string flag_name = Settings::names::feature_flag;
  bool enabled = false;
  if (settings_store->GetFeatureFlagWithoutLD(flag_name, &enabled) != 0) {
    ZRN_TRACE(3, config_store_manager, 108, "feature flag {0:w} could not be read; no discovery", flag_name);
    ZRN_TRACE(3, config_store_manager, 109, "discovery by e-mail ended: feature disabled");
    return codes::feature_disabled;
  }
  ZRN_TRACE(3, config_store_manager, 110, "feature flag {0:w} is {1:d}", flag_name, static_cast<std::int32_t>(enabled));
  if (!enabled) {
    ZRN_TRACE(3, config_store_manager, 111, "feature flag is off; no discovery");
    return codes::feature_disabled;
  }
  if (stores == nullptr) {
    ZRN_TRACE(1, config_store_manager, 112, "no set given for the discovered stores");
    return codes::bad_argument;
  }
  try {
    // The domain is the caller's text: encoded, it can only name a domain, never another
    // resource of the service.
    const std::string segment = domain_path_segment(email_domain(to_utf8(email)));
    ServiceEndpoint* answered = nullptr;
    payload answer;
    const int code = fetch_from_endpoints(lookup::domain, segment, answer, &answered);
    if (code == codes::no_answer) {
      ZRN_TRACE(3, config_store_manager, 113, "no deployment answered the discovery of domain {0:s}", segment);
      return codes::no_stores_found;
    }
    if (code != codes::success) return code;
    ZRN_TRACE(3, config_store_manager, 114, "discovery answered by {0:s}", answered->domain_lookup_url);
    const web::json::value list = extract_store_urls(answer);
    if (list.is_null()) {
      ZRN_TRACE(3, config_store_manager, 115, "discovery answer lists no stores");
      return codes::no_stores_found;
    }
    const web::json::array& elements = list.as_array();
    ZRN_TRACE(3, config_store_manager, 116, "discovery answer lists {0:d} stores",
              static_cast<std::int32_t>(elements.size()));
    // Collected apart so that an answer failing part-way adds nothing to the caller's set.
    std::set<wide_string> found;
    for (const web::json::value& element : elements) {
      // Read as a string, not from its serialisation, so that escapes in the URL stay as
      // the service meant them.
      const wide_string text = to_wide(without_double_quotes(element.at("url").as_string()));
      ZRN_TRACE(3, config_store_manager, 117, "discovered store {0:w}", text);
      wide_string normalised;
      if (!normalise_store_url(text, normalised)) normalised = text;
      ZRN_TRACE(3, config_store_manager, 118, "discovered store normalised to {0:w}", normalised);
      found.insert(std::move(normalised));
    }
    stores->insert(found.begin(), found.end());
  } catch (const std::exception& error) {
    ZRN_TRACE(1, config_store_manager, 119, "discovery by e-mail failed: {0:s}", std::string(error.what()));
    return codes::bad_argument;
  }
  ZRN_TRACE(4, config_store_manager, 120, "discovery by e-mail done");
  return codes::success;
}

int config_store_manager::fetch_all_stores(std::map<wide_string, int>* stores,
                                           std::map<wide_string, payload>* results) {
  ZRN_TRACE(4, config_store_manager, 121, "fetching the given stores");
  if (stores->empty()) return codes::no_claimant;
  int claimants = 0;
  std::vector<wide_string> store_urls;
  for (auto& [store_url, claims] : *stores) {
    claims = 0;
    store_urls.push_back(store_url);
  }
  // Fetched side by side; each result is applied here, in the map's order.
  fetch_stores(store_urls, [&](const wide_string& store_url, int code, payload& answer) {
    int& claims = (*stores)[store_url];
    ZRN_TRACE(3, config_store_manager, 122, "fetch of {0:w} ended with code {1:d}", store_url, code);
    if (code == codes::success) {
      ++claimants;
      claims = 1;
      (*results)[store_url] = std::move(answer);
    } else if (code == codes::no_claimant) {
      (*results)[store_url] = std::move(answer);
    }
  });
  if (claimants == 0) return codes::no_claimant;
  return claimants == 1 ? codes::success : codes::several_claimants;
}

int config_store_manager::bootstrap_config_store_by_email(const wide_string& email,
                                                          std::map<wide_string, int>* stores) {
  ZRN_TRACE(4, config_store_manager, 123, "bootstrap by e-mail requested");
  if (!is_feature_flag_enabled()) {
    ZRN_TRACE(3, config_store_manager, 124, "feature flag is off; no bootstrap by e-mail");
    return codes::feature_disabled;
  }
  if (stores == nullptr) {
    ZRN_TRACE(3, config_store_manager, 125, "no store map given for the bootstrap by e-mail");
    return codes::bad_argument;
  }
  try {
    std::set<wide_string> stored_claimants;
    const bool claimed = find_app_config_stores(&stored_claimants);
    std::map<wide_string, payload> results;
    const int code = fetch_all_stores(stores, &results);
    ZRN_TRACE(3, config_store_manager, 126, "stores of {0:w} fetched with code {1:d}", email, code);
    if (code == codes::several_claimants) return code;
    if (code == codes::success && claimed) {
      ZRN_TRACE(3, config_store_manager, 127, "a fetched store claims the app settings, but a stored one already does");
      return codes::several_claimants;
    }
    for (auto& [store_url, answer] : results) save_config_store_payload(store_url, answer);
    if (code == codes::success) {
      for (const auto& [store_url, claims] : *stores) {
        if (claims == 0) continue;
        set_config_store_category_path(store_url);
        break;
      }
      ZRN_TRACE(4, config_store_manager, 128, "bootstrap by e-mail done: one store claims the app settings");
    }
    return code;
  } catch (const std::exception& error) {
    ZRN_TRACE(1, config_store_manager, 129, "bootstrap by e-mail failed: {0:s}", std::string(error.what()));
    return codes::bad_argument;
  }
}

}  // namespace ZRNConfigManager
