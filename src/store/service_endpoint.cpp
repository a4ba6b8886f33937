/*
 * Builds the records of the production and staging deployments from the environment or the build's
 * hosts, and tells whether a record may be used. A bad environment value yields a record that
 * carries only a refusal, and endpoint_usable turns that text into a refusal of each operation
 * that asks.
 */
#include "src/store/service_endpoint.h"

#include "src/base/tracing.h"
#include "src/util/endpoint_origin.h"

namespace ZRNConfigManager {

// Both are null until build_service_endpoints has run.
ServiceEndpoint* production_endpoint = nullptr;
ServiceEndpoint* staging_endpoint = nullptr;

namespace {

// The variable's deployment, the build's own when the variable is not set.
ServiceEndpoint endpoint_from_environment(const char* variable, const char* built_in_origin) {
  const configured_endpoint configured = read_configured_endpoint(variable);
  if (!configured.set) return make_service_endpoint(built_in_origin);
  if (configured.parsed.problem.empty()) return make_service_endpoint(configured.parsed.origin);
  ZRN_TRACE(1, config_store_manager, 10,
            "{0:s} {1:s} (https://host[:port] expected): every operation that would use it fails; the value: {2:s}",
            variable, configured.parsed.problem, configured.value);
  ServiceEndpoint refused;
  refused.refusal = std::string(variable) + " " + configured.parsed.problem;
  return refused;
}

}  // namespace

ServiceEndpoint make_service_endpoint(const std::string& origin) {
  // The paths bring their own leading slash, so the origin must not end in one.
  return ServiceEndpoint{origin + "/ads/root/domain/", origin + "/ads/root/url/", origin + "/ads/root/publickey", {}};
}

void build_service_endpoints() {
  // Each call allocates new records and frees none, so this is meant to run once.
  production_endpoint =
      new ServiceEndpoint(endpoint_from_environment(production_url_variable, "https://" ZRN_PRODUCTION_HOST));
  staging_endpoint = new ServiceEndpoint(endpoint_from_environment(staging_url_variable, "https://" ZRN_STAGING_HOST));
}

bool endpoint_usable(const ServiceEndpoint& endpoint) {
  if (endpoint.refusal.empty()) return true;
  ZRN_TRACE(1, config_store_manager, 430, "refused before any request: {0:s} (https://host[:port] expected)",
            endpoint.refusal);
  return false;
}

}  // namespace ZRNConfigManager
