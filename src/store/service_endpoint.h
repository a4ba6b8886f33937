// One deployment of the discovery and configuration service.
#pragma once

#include <string>

namespace ZRNConfigManager {

struct ServiceEndpoint {
  std::string domain_lookup_url;  // ".../ads/root/domain/": stores of an e-mail domain
  std::string store_lookup_url;   // ".../ads/root/url/": configuration of one store
  std::string public_key_url;     // ".../ads/root/publickey": the key that verifies answers
  // Why the deployment named in the environment was refused, naming the variable; empty when
  // the record may be asked. A refused record holds no URL, so nothing can be sent for it.
  std::string refusal;
};

// Built while the module loads and kept for the life of the process.
extern ServiceEndpoint* production_endpoint;
extern ServiceEndpoint* staging_endpoint;

// The record for a deployment whose origin (scheme, host and optional port) is given.
ServiceEndpoint make_service_endpoint(const std::string& origin);

// Builds both records from the build's hosts, replaced by HLV_PRODUCTION_URL and
// HLV_STAGING_URL when set. A value that is not an https origin (endpoint_origin.h) is never
// replaced by the build's host: its record is refused, with a level-1 trace now and at
// every operation that would use it.
void build_service_endpoints();

// False, with a level-1 trace naming the variable and why, for a refused record.
bool endpoint_usable(const ServiceEndpoint& endpoint);

}  // namespace ZRNConfigManager
