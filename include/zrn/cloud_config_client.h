// Binds a finished builder to a requester for one query.
#pragma once

#include "zrn/cloud_config_builder.h"
#include "zrn/export.h"
#include "zrn/payload.h"
#include "zrn/requester.h"

namespace ZRNConfigManager {

class ZRN_API CloudConfigClient {
 public:
  // Keeps a copy of `builder`; borrows `requester` (never deletes it).
  CloudConfigClient(CloudConfigBuilder builder, IRequester* requester);
  virtual ~CloudConfigClient();

  // Blocks until the requester returns. Lets a URI that does not validate throw
  // web::uri_exception; every network failure comes back inside the payload.
  payload query_config_async();

  IRequester* requester;
  CloudConfigBuilder builder;
};

}  // namespace ZRNConfigManager
