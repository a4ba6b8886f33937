// Not built yet.
#include "zrn/requester.h"

namespace ZRNConfigManager {
config_requester::config_requester() = default;
config_requester::config_requester(CloudConfigBuilder& b) : builder(b) {}
config_requester::config_requester(const config_requester& other) = default;
config_requester::~config_requester() = default;
payload config_requester::query_async(web::uri) { return payload(); }
}  // namespace ZRNConfigManager
