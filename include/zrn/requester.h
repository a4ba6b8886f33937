// The one network operation of the module: a GET of a service URI, turned into a payload.
#pragma once

#include <cpprest/base_uri.h>

#include <cstddef>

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

// The bounds of one request. The defaults come from the environment, read once per
// process (a missing, empty or non-positive value keeps the built-in default):
//   HLV_CONNECT_TIMEOUT_MS   connection and TLS handshake            10 000 ms
//   HLV_REQUEST_TIMEOUT_MS   the whole request, connection included  30 000 ms
//   HLV_MAX_BODY_BYTES       an answer's body                        4 MiB
//   HLV_MAX_HEADER_BYTES     an answer's header section              64 KiB
// Caps are enforced while the answer is read, so an answer never costs more memory.
struct request_limits {
  long connect_timeout_ms = 10000;
  long total_timeout_ms = 30000;
  std::size_t max_body_bytes = 4 * 1024 * 1024;
  std::size_t max_header_bytes = 64 * 1024;

  static request_limits from_environment();
};

// Stateless between calls: one requester may serve several threads at once. Requests of
// every requester of the process share one pool of connections (one per origin and
// concurrent request, closed after 50 s idle), the TLS sessions and the trusted roots.
class ZRN_API config_requester final : public IRequester {
 public:
  config_requester();
  explicit config_requester(CloudConfigBuilder& builder);
  explicit config_requester(const request_limits& limits);
  config_requester(const config_requester& other);
  ~config_requester();

  // One GET of an https `uri` within `limits`, no retry, no redirect followed. The
  // service's certificate must chain to the trusted roots and name the URI's host: an
  // address among its IP subject alternative names, a host name among its DNS ones, or its
  // common name when it lists no DNS name at all; any other certificate is a TLS error.
  // Blocks the caller until the payload is ready:
  //   URI empty or "/"                         no request; fetch_status -1
  //   200                                      signature (header name in any case), body as
  //                                            value_text, value when it is JSON; fetch_status 0
  //   3xx, 408, 413, 414, 429, 431, 500 and    transient: fetch_status 0, nothing else kept
  //   above                                    but a Retry-After of a 429 or 503
  //   any other status (201, 204, 4xx...)      refused: fetch_status -1
  //   connection, TLS, time-out or body error  fetch_status 0 (signature kept if captured)
  //   body or header section over its cap,     no answer: fetch_status 0, nothing kept
  //   Content-Length fields that disagree, or
  //   a content coding other than identity
  //   a URI the transport does not take        fetch_status -1, nothing sent
  //   (any scheme but https)
  //   the module's operation cancelled (the    fetch_status 0
  //   poller's stop, the module's unload)
  // Only a failure to set the request up (memory) escapes as an exception.
  payload query_async(web::uri uri) override;

  CloudConfigBuilder builder;  // kept for the interface; each call brings its own URI
  request_limits limits;
};

}  // namespace ZRNConfigManager
