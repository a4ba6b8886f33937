// The HTTP transport under the requester: GET requests of the whole process carried by one
// engine thread, which keeps the connections per origin, the TLS sessions and the trusted
// roots for every later request. Only https_transport.cpp includes the HTTP library.
//
// Threads: https_get may be called from any number of threads at once; each call blocks its
// caller until its answer is complete, has failed or has been cancelled. No lock is held
// while the caller waits. The engine thread exists only while requests are in flight or
// connections are open: connections idle for idle_connection_limit are closed and the
// thread ends, so an idle process holds no connection and is never woken by the transport.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "src/base/cancellation.h"
#include "zrn/payload.h"
#include "zrn/requester.h"

namespace ZRNConfigManager {

inline constexpr std::chrono::seconds idle_connection_limit{50};

struct http_answer {
  enum class ending {
    complete,           // the whole answer was read
    transport_failure,  // connection, TLS, time-out, reset, cancellation; see error
    refused_url,        // a URL the transport does not take (scheme, syntax)
    body_over_cap,      // the body went past max_body_bytes (or announced it would)
    headers_over_cap,   // the header section went past max_header_bytes
  };
  ending how = ending::transport_failure;
  bool headers_complete = false;  // the final header section was read to its end
  long status = 0;
  std::string status_line;                                   // "HTTP/1.1 200 OK"
  std::vector<std::pair<std::string, std::string>> headers;  // as received, in order
  std::string body;                                          // the bytes as received
  std::string error;                                         // the transport's message
  request_failure failure = request_failure::none;           // why no whole answer came
};

// One GET of `url`, adding no header of ours, within `limits`. Only https URLs are taken:
// any other scheme is refused_url and nothing is sent. An answer whose Content-Length
// fields give different lengths is a transport failure, its headers not complete. Never
// throws but for memory. Once `cancellation` is cancelled the request ends at once as a
// transport failure (or is never sent); requests of other tokens go on.
http_answer https_get(const std::string& url, const request_limits& limits,
                      const cancellation_token& cancellation = cancellation_token());

}  // namespace ZRNConfigManager
