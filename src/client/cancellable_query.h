// The module's own requests, made with the cancellation of the operation that makes them.
// The public request path (CloudConfigClient::query_config_async, IRequester::query_async)
// has no place for a token, so the store operations ask through here instead. Only the
// module's own config_requester can be told to stop: any other requester is asked as a
// caller would ask it and runs to its end.
#pragma once

#include <cpprest/base_uri.h>

#include "src/base/cancellation.h"
#include "zrn/cloud_config_client.h"
#include "zrn/payload.h"
#include "zrn/requester.h"

namespace ZRNConfigManager {

// What client.query_config_async() does, ending early once `cancellation` is cancelled
// (fetch_status 0, failure cancelled) when the client's requester is the module's own.
payload query_config(CloudConfigClient& client, const cancellation_token& cancellation);

// What requester.query_async(uri) does, ending early once `cancellation` is cancelled.
payload query_with_cancellation(config_requester& requester, const web::uri& uri,
                                const cancellation_token& cancellation);

}  // namespace ZRNConfigManager
