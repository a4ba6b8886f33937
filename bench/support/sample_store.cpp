/*
 * Builds the addresses and documents the benchmarks ask the local service for, and loads them into
 * a service. The URL functions start from the service's own origin, so they follow whichever
 * instance they are given. serve_sample_stores fills a service the caller keeps, while
 * fetch_signed_answer runs one of its own only for as long as two GETs take.
 */
#include "bench/support/sample_store.h"

#include <cpprest/json.h>

#include <stdexcept>

#include "bench/support/curl_get.h"
#include "src/util/base64.h"

namespace zrn_bench {

std::string sample_store_document(bool claims_app_settings) {
  std::string settings;
  // Odd-numbered settings are locked and even ones are not, so both values occur: setting0 has
  // "locked":false, setting1 has "locked":true.
  for (int i = 0; i < 30; ++i) {
    if (i) settings += ",";
    settings += "\"setting" + std::to_string(i) + "\":{\"value\":\"value of setting " + std::to_string(i) +
                "\",\"locked\":" + (i % 2 ? "true" : "false") + "}";
  }
  return std::string("{\"tessary\":{\"useForAppConfig\":") + (claims_app_settings ? "true" : "false") +
         ",\"appSettings\":{" + settings + "},\"serviceName\":\"Benchmark store\"}}";
}

std::string sample_store_url(int n) { return "https://store" + std::to_string(n) + ".example.com:443"; }

std::string store_config_url(const hlv::local_service::service& service, const std::string& store_url) {
  // The store URL holds slashes and a colon; Base64url turns it into a single path segment.
  return service.origin() + "/ads/root/url/" + ZRNConfigManager::base64url_encode(store_url) +
         "/product/tessary/os/windows/";
}

std::vector<std::string> store_config_urls(const hlv::local_service::service& service,
                                           const std::vector<std::string>& store_urls) {
  std::vector<std::string> urls;
  for (const std::string& store_url : store_urls) urls.push_back(store_config_url(service, store_url));
  return urls;
}

std::string public_key_url(const hlv::local_service::service& service) {
  return service.origin() + "/ads/root/publickey";
}

std::string domain_lookup_url(const hlv::local_service::service& service) {
  return service.origin() + "/ads/root/domain/" + sample_domain + "/";
}

std::vector<std::string> serve_sample_stores(hlv::local_service::service& service, int count) {
  std::vector<std::string> urls;
  for (int i = 0; i < count; ++i) {
    urls.push_back(sample_store_url(i));
    service.set_store(urls.back(), sample_store_document(i == 0));
  }
  // The domain's list is set after the loop, when `urls` is complete and each store in it is
  // already served.
  service.set_domain(sample_domain, urls);
  return urls;
}

signed_answer fetch_signed_answer() {
  hlv::local_service::trust_process_pki();
  // The service is a local object, gone on return or throw, so the result must hold copies of the
  // strings and nothing that points into it.
  hlv::local_service::service service;
  const std::string roots = hlv::local_service::process_pki().trusted_root_file;
  service.set_store(sample_store_url(1), sample_store_document());
  curl_answer store = curl_get(store_config_url(service, sample_store_url(1)), roots);
  curl_answer key = curl_get(public_key_url(service), roots);
  // An empty signature counts as a failure too, since the caller needs a token to verify.
  if (store.status != 200 || key.status != 200 || store.signature.empty())
    throw std::runtime_error("the local service did not answer as expected");
  return {store.body, store.signature, web::json::value::parse(key.body).at("certificate").as_string()};
}

}  // namespace zrn_bench
