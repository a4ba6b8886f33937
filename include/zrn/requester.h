// The one network operation of the module: a GET of a service URI, turned into a payload.
#pragma once

#include <cpprest/base_uri.h>

#include "zrn/cloud_config_builder.h"
#include "zrn/export.h"
#include "zrn/payload.h"

namespace ZRNConfigManager {

class ZRN_API IRequester {
 public:
  // Blocks until answered or failed. Failures come back inside the payload
  // (fetch_status, has_value), never as an exception.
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

  payload query_async(web::uri uri) override;

  CloudConfigBuilder builder;  // kept for the interface; each call brings its own URI
};

}  // namespace ZRNConfigManager
