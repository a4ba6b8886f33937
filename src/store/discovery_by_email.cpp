// Discovery of an e-mail domain's stores, and the bootstrap of several stores at once.
#include <exception>
#include <memory>

#include "src/base/tracing.h"
#include "src/outside/settings_extensions.h"
#include "src/outside/settings_interface.h"
#include "src/store/block_writes.h"
#include "src/store/email_domain.h"
#include "src/store/service_endpoint.h"
#include "src/store/settled_writes.h"
#include "src/store/store_engine.h"
#include "src/store/store_url_normalisation.h"
#include "src/util/store_url.h"
#include "src/util/text_conversions.h"
#include "zrn/return_codes.h"

namespace ZRNConfigManager {

web::json::value store_engine::extract_store_urls(payload& answer) {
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

int store_engine::auto_discovery_by_email(const wide_string& email, std::set<wide_string>* stores) {
  operation_context context = caller_context(operation_kind::discovery);
  return context.finish(auto_discovery_by_email(context, email, stores));
}

int store_engine::auto_discovery_by_email(operation_context& context, const wide_string& email,
                                          std::set<wide_string>* stores) {
  if (!context.open()) return codes::bad_argument;
  const settled_writes settled(settings());  // a key fetched on the way is stored
  ZRN_TRACE(4, config_store_manager, 107, "discovery by e-mail requested");
  const wide_string flag_name = Settings::names::feature_flag;
  bool enabled = false;
  if (settings().GetFeatureFlagWithoutLD(flag_name, &enabled) != 0) {
    ZRN_TRACE(3, config_store_manager, 108, "feature flag {0:w} could not be read; no discovery", flag_name);
    ZRN_TRACE(3, config_store_manager, 109, "discovery by e-mail ended: feature disabled");
    return codes::feature_disabled;
  }
  ZRN_TRACE(3, config_store_manager, 110, "feature flag {0:w} is {1:d}", flag_name, static_cast<std::int32_t>(enabled));
  if (!enabled) {
    ZRN_TRACE(3, config_store_manager, 111, "feature flag is off; no discovery");
    return codes::feature_disabled;
  }
  if (!active_endpoints_usable()) return codes::bad_argument;
  if (stores == nullptr) {
    ZRN_TRACE(1, config_store_manager, 112, "no set given for the discovered stores");
    return codes::bad_argument;
  }
  try {
    // The domain is the caller's text: encoded, it can only name a domain, never another
    // resource of the service.
    const std::string domain = email_domain(to_utf8(email));
    const std::size_t domain_length = to_wide(domain).size();
    if (domain_length > longest_host_name) {
      ZRN_TRACE(1, config_store_manager, 418, "e-mail domain of {0:d} characters refused: longer than a DNS name",
                static_cast<std::int32_t>(domain_length));
      return codes::bad_argument;
    }
    const std::string segment = domain_path_segment(domain);
    ServiceEndpoint* answered = nullptr;
    payload answer;
    const int code = fetch_from_endpoints(context, lookup::domain, segment, answer, &answered);
    if (context.cancelled()) {
      // The lookup ended early or its answer comes too late: nothing is added.
      context.outcomes().note_discovery(domain, codes::no_answer, answer, 0);
      return codes::no_answer;
    }
    context.outcomes().note_discovery(domain, code == codes::no_answer ? codes::no_stores_found : code, answer, 0);
    if (code == codes::no_answer) {
      ZRN_TRACE(3, config_store_manager, 113, "no deployment answered the discovery of domain {0:s}", segment);
      return codes::no_stores_found;
    }
    if (code != codes::success) return code;
    ZRN_TRACE(3, config_store_manager, 114, "discovery answered by {0:s}", answered->domain_lookup_url);
    const web::json::value list = shell_.extract_store_urls(answer);
    if (list.is_null()) {
      ZRN_TRACE(3, config_store_manager, 115, "discovery answer lists no stores");
      context.outcomes().note_discovery(domain, codes::no_stores_found, answer, 0);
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
      if (!normalise_store_url(text, normalised)) continue;  // no store can be named so
      ZRN_TRACE(3, config_store_manager, 118, "discovered store normalised to {0:w}", normalised);
      found.insert(std::move(normalised));
    }
    stores->insert(found.begin(), found.end());
    context.outcomes().note_discovery(domain, codes::success, answer, found.size());
  } catch (const std::exception& error) {
    ZRN_TRACE(1, config_store_manager, 119, "discovery by e-mail failed: {0:s}", std::string(error.what()));
    return codes::bad_argument;
  }
  ZRN_TRACE(4, config_store_manager, 120, "discovery by e-mail done");
  return codes::success;
}

int store_engine::fetch_all_stores(operation_context& context, std::map<wide_string, int>* stores,
                                   std::map<wide_string, payload>* results, std::set<wide_string>* claimants) {
  ZRN_TRACE(4, config_store_manager, 121, "fetching the given stores");
  if (stores->empty()) return codes::no_claimant;
  // Keys are the caller's spellings; each store is fetched once under its normal form, and
  // every spelling of it receives that one result.
  std::map<wide_string, std::vector<int*>> spellings;  // normal form -> the caller's values
  for (auto& [given_url, claims] : *stores) {
    claims = 0;
    wide_string store_url;
    if (normalise_store_url(given_url, store_url)) spellings[store_url].push_back(&claims);
  }
  std::vector<wide_string> store_urls;
  for (const auto& entry : spellings) store_urls.push_back(entry.first);
  bool recorded = true;
  // Fetched side by side; each result is applied here, in the map's order.
  fetch_stores(context, store_urls, [&](const wide_string& store_url, int code, payload& answer) {
    ZRN_TRACE(3, config_store_manager, 122, "fetch of {0:w} ended with code {1:d}", store_url, code);
    if (code == codes::success) {
      claimants->insert(store_url);
      for (int* claims : spellings[store_url]) *claims = 1;
    }
    if (code == codes::success || code == codes::no_claimant) (*results)[store_url] = std::move(answer);
    if (code == codes::settings_not_writable) recorded = false;
  });
  if (!recorded) return codes::settings_not_writable;
  if (claimants->empty()) return codes::no_claimant;
  return claimants->size() == 1 ? codes::success : codes::several_claimants;
}

int store_engine::bootstrap_config_store_by_email(const wide_string& email, std::map<wide_string, int>* stores) {
  operation_context context = caller_context(operation_kind::bootstrap_by_email);
  return context.finish(bootstrap_config_store_by_email(context, email, stores));
}

int store_engine::bootstrap_config_store_by_email(operation_context& context, const wide_string& email,
                                                  std::map<wide_string, int>* stores) {
  if (!context.open()) return codes::bad_argument;
  const settled_writes settled(settings());
  ZRN_TRACE(4, config_store_manager, 123, "bootstrap by e-mail requested");
  if (!shell_.is_feature_flag_enabled()) {
    ZRN_TRACE(3, config_store_manager, 124, "feature flag is off; no bootstrap by e-mail");
    return codes::feature_disabled;
  }
  if (!active_endpoints_usable()) return codes::bad_argument;
  if (stores == nullptr) {
    ZRN_TRACE(3, config_store_manager, 125, "no store map given for the bootstrap by e-mail");
    return codes::bad_argument;
  }
  try {
    std::set<wide_string> stored_claimants;
    const int listed = find_app_config_stores(&stored_claimants);
    if (listed != 0) {
      // Without the stored claimants a conflict could not be told from a first claimant.
      ZRN_TRACE(1, config_store_manager, 410, "stored stores could not be listed (code {0:d}); nothing fetched",
                listed);
      return codes::bad_argument;
    }
    std::map<wide_string, payload> results;
    std::set<wide_string> claimants;
    const int code = fetch_all_stores(context, stores, &results, &claimants);
    ZRN_TRACE(3, config_store_manager, 126, "stores of {0:w} fetched with code {1:d}", email, code);
    if (context.cancelled()) {
      ZRN_TRACE(3, config_store_manager, 130, "the bootstrap by e-mail was cancelled; nothing of it is stored");
      return codes::no_answer;
    }
    if (code == codes::settings_not_writable) return code;
    if (code == codes::several_claimants) {
      note_unsaved_claimants(claimants, stored_claimants);
      return code;
    }
    // A conflict is another store: the stored claimant claiming again is stored afresh.
    std::set<wide_string> others = stored_claimants;
    if (code == codes::success) others.erase(*claimants.begin());
    if (code == codes::success && !others.empty()) {
      ZRN_TRACE(3, config_store_manager, 127, "a fetched store claims the app settings, but a stored one already does");
      note_unsaved_claimants(claimants, stored_claimants);
      return codes::several_claimants;
    }
    // The stores go together: none after a refused one is stored.
    block_writes writes(settings(), Settings::ExtensionsOf(settings()), context, block_writes::on_refusal::stop);
    for (auto& [store_url, answer] : results) writes.save(store_url, answer);
    writes.flush();
    int result = writes.all_stored() ? code : codes::settings_not_writable;
    if (result == codes::success) {
      if (apply_store(context, *claimants.begin()) != 1) result = codes::settings_not_writable;
      ZRN_TRACE(4, config_store_manager, 128, "bootstrap by e-mail done: one store claims the app settings");
    }
    note_stored_stores_changed();
    return result;
  } catch (const std::exception& error) {
    ZRN_TRACE(1, config_store_manager, 129, "bootstrap by e-mail failed: {0:s}", std::string(error.what()));
    return codes::bad_argument;
  }
}

}  // namespace ZRNConfigManager
