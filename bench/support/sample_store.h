// What the benchmarks serve: a store document of a realistic size, and the local service's
// answers fetched once, as the module receives them.
#pragma once

#include <string>
#include <vector>

#include "tools/local_service/local_service.h"

namespace zrn_bench {

// A store's configuration of about 2 KB that claims the app settings.
std::string sample_store_document(bool claims_app_settings = true);

// "https://store<n>.example.com:443", a normalised store URL.
std::string sample_store_url(int n);

// The service's URL of a store's configuration, of each of several, of the key and of the
// benchmarks' domain's list.
std::string store_config_url(const hlv::local_service::service& service, const std::string& store_url);
std::vector<std::string> store_config_urls(const hlv::local_service::service& service,
                                           const std::vector<std::string>& store_urls);
std::string public_key_url(const hlv::local_service::service& service);
std::string domain_lookup_url(const hlv::local_service::service& service);

// The benchmarks' e-mail address, whose domain lists the served stores.
constexpr char sample_domain[] = "bench.example";
constexpr char sample_email[] = "user@bench.example";

// N sample stores served, the first claiming the app settings, as the list of the sample
// e-mail's domain; their URLs.
std::vector<std::string> serve_sample_stores(hlv::local_service::service& service, int count);

struct signed_answer {
  std::string body;
  std::string token;
  std::string certificate_pem;  // the published signing certificate
};

// One store answer and the published key, fetched over TLS from a service of this process.
signed_answer fetch_signed_answer();

}  // namespace zrn_bench
