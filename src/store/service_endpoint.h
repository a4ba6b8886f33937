// One deployment of the discovery and configuration service.
#pragma once

#include <string>

namespace ZRNConfigManager {

struct ServiceEndpoint {
  std::string domain_lookup_url;  // ".../ads/root/domain/": stores of an e-mail domain
  std::string store_lookup_url;   // ".../ads/root/url/": configuration of one store
  std::string public_key_url;     // ".../ads/root/publickey": the key that verifies answers
};

// Built while the module loads and kept for the life of the process.
extern ServiceEndpoint* production_endpoint;
extern ServiceEndpoint* staging_endpoint;

// The record for a deployment whose origin (scheme, host and optional port) is given.
ServiceEndpoint make_service_endpoint(const std::string& origin);

// Builds both records from the build's hosts, replaced by HLV_PRODUCTION_URL and
// HLV_STAGING_URL when they hold a valid origin (scheme http or https, a host, an optional
// port, no path). A malformed value is ignored with a level-1 trace.
void build_service_endpoints();

}  // namespace ZRNConfigManager
