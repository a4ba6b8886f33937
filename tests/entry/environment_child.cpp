// A process that loads the module's code the way a client does, sends one statement of each
// level and prints the production store lookup URL. The environment test runs it with
// HLV_TRACE and HLV_PRODUCTION_URL set, since both are read while the module loads.
#include <cstdio>
#include <string>

#include "src/base/tracing.h"
#include "src/store/service_endpoint.h"

int main() {
  using ZRNConfigManager::wide_string;
  ZRN_TRACE(1, payload, 11, "one {0:d}", 1);
  ZRN_TRACE(2, cloud_config_client, 12, "{0:s} {1:d}", std::string("narrow"), 2);
  ZRN_TRACE(3, config_store_manager, 13, "{0:w} {1:d}", wide_string(u"wide \u00e9"), 3);
  ZRN_TRACE(4, polling_processor, 14, "four");
  std::printf("%s\n", ZRNConfigManager::production_endpoint->store_lookup_url.c_str());
  return 0;
}
