#include "zrn/cloud_config_client.h"

#include "src/client/cancellable_query.h"

#include "src/util/text_conversions.h"
#include "src/base/tracing.h"

namespace ZRNConfigManager {

CloudConfigClient::CloudConfigClient(CloudConfigBuilder builder_copy, IRequester* borrowed)
    : requester(borrowed), builder(std::move(builder_copy)) {}

CloudConfigClient::~CloudConfigClient() = default;

payload CloudConfigClient::query_config_async() { return query_config(*this, cancellation_token()); }

payload query_config(CloudConfigClient& client, const cancellation_token& cancellation) {
  const web::uri uri = client.builder.getURL();
  ZRN_TRACE(3, cloud_config_client, 10, "querying {0:w}", to_wide(uri.to_string()));
  // The module's own requester is final, so this is the only type that can take the token.
  if (auto* own = dynamic_cast<config_requester*>(client.requester)) return query_with_cancellation(*own, uri, cancellation);
  return client.requester->query_async(uri);
}

}  // namespace ZRNConfigManager
