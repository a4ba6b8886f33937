// The one network operation of the module: a GET of a service URI, turned into a payload.
#pragma once

#include <cpprest/base_uri.h>

#include "zrn/cloud_config_builder.h"
#include "zrn/export.h"
#include "zrn/payload.h"

namespace ZRNConfigManager {

class ZRN_API IRequester {
 public:
  // Blocks the calling thread until answered or failed. Failures come back inside the
  // payload (fetch_status, has_value), never as an exception.
  virtual payload query_async(web::uri uri) = 0;

 protected:
  ~IRequester() = default;
};

// Stateless between calls: one requester may serve several threads at once.
class ZRN_API config_requester : public IRequester {
 public:
  config_requester();
  explicit config_requester(CloudConfigBuilder& builder);
  config_requester(const config_requester& other);
  ~config_requester();

  // One GET of `uri` with the HTTP library's default client settings, no retry. Runs on
  // the task library's threads and blocks the caller until the payload is ready:
  //   URI empty or "/"                         no request; fetch_status -1
  //   200                                      signature (header name in any case), body as
  //                                            value_text, value when it is JSON; fetch_status 0
  //   3xx, 408, 429, 500 and above             transient: fetch_status 0, nothing else kept
  //                                            but a Retry-After of a 429 or 503
  //   any other status (201, 204, 4xx...)      refused: fetch_status -1
  //   connection, TLS, time-out or body error  fetch_status 0 (signature kept if captured)
  //   any other failure                        fetch_status -1
  // Only a failure to set the request up (memory) escapes as an exception.
  payload query_async(web::uri uri) override;

  CloudConfigBuilder builder;  // kept for the interface; each call brings its own URI
};

}  // namespace ZRNConfigManager
