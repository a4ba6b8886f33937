#include "src/store/service_endpoint.h"

#include <cpprest/base_uri.h>

#include <cstdlib>

#include "src/util/text_conversions.h"
#include "src/base/tracing.h"

namespace ZRNConfigManager {

ServiceEndpoint* production_endpoint = nullptr;
ServiceEndpoint* staging_endpoint = nullptr;

namespace {

// An origin from the environment, or the empty text when absent or malformed.
std::string origin_from_environment(const char* variable) {
  const char* value = std::getenv(variable);
  if (value == nullptr || *value == '\0') return {};
  std::string text = value;
  try {
    web::uri uri(text);
    const std::string& scheme = uri.scheme();
    bool path_ok = uri.path().empty() || uri.path() == "/";
    if ((scheme == "https" || scheme == "http") && !uri.host().empty() && path_ok && uri.query().empty() &&
        uri.fragment().empty() && uri.user_info().empty()) {
      std::string origin = scheme + "://" + uri.host();
      if (uri.port() > 0) origin += ":" + std::to_string(uri.port());
      return origin;
    }
  } catch (const std::exception&) {
  }
  ZRN_TRACE(1, config_store_manager, 10,
            "{0:s} is not an origin (https://host:port): {1:s}; the built-in deployment is used", variable, text);
  return {};
}

}  // namespace

ServiceEndpoint make_service_endpoint(const std::string& origin) {
  return ServiceEndpoint{origin + "/ads/root/domain/", origin + "/ads/root/url/", origin + "/ads/root/publickey"};
}

void build_service_endpoints() {
  std::string production = origin_from_environment("HLV_PRODUCTION_URL");
  std::string staging = origin_from_environment("HLV_STAGING_URL");
  if (production.empty()) production = "https://" ZRN_PRODUCTION_HOST;
  if (staging.empty()) staging = "https://" ZRN_STAGING_HOST;
  production_endpoint = new ServiceEndpoint(make_service_endpoint(production));
  staging_endpoint = new ServiceEndpoint(make_service_endpoint(staging));
}

}  // namespace ZRNConfigManager
