#include "zrn/cloud_config_client.h"

#include "src/util/text_conversions.h"
#include "src/base/tracing.h"

namespace ZRNConfigManager {

CloudConfigClient::CloudConfigClient(CloudConfigBuilder builder_copy, IRequester* borrowed)
    : requester(borrowed), builder(std::move(builder_copy)) {}

CloudConfigClient::~CloudConfigClient() = default;

payload CloudConfigClient::query_config_async() {
  ZRN_TRACE(3, cloud_config_client, 10, "querying {0:w}", to_wide(builder.getURL().to_string()));
  return requester->query_async(builder.getURL());
}

}  // namespace ZRNConfigManager
