// The answer to one query of the configuration service.
#pragma once

#include <cpprest/json.h>

#include <string>

#include "zrn/export.h"
#include "zrn/wide_text.h"

namespace ZRNConfigManager {

// Why a request got no whole answer, as the transport saw it; tools name the cause from it.
enum class request_failure : int {
  none = 0,            // an answer came: its status is in http_status
  connection_refused,  // nothing listens at the service's address and port
  connection_reset,    // the connection was reset
  connection_closed,   // the service closed the connection without answering
  tls_trust,           // the service's certificate does not chain to the trusted roots
  tls_handshake,       // the TLS handshake failed in another way
  timed_out,           // the request's deadline passed
  name_not_resolved,   // the service's host name does not resolve
  answer_too_large,    // the answer went past its caps
  cancelled,           // its operation was cancelled (the poller's stop, the module's unload)
  other,               // see failure_detail
  // The service's certificate chains to a trusted root but is for other names than the host
  // asked; failure_detail then ends with the names it is for. Last, so that the values before
  // it keep their numbers.
  tls_host_mismatch,
};

// A plain value: copies are deep; a move hands everything over and leaves the source
// without documents (no texts, JSON null). One thread owns it at a time.
class ZRN_API payload {
 public:
  // Empty texts, JSON null, fetch_status -1.
  payload();
  // Parses `document` (a malformed text leaves value null, with a level-1 trace), keeps
  // `signature_text`, and sets fetch_status 0.
  payload(const wide_string& document, const wide_string& signature_text);
  payload(const payload& other);
  payload(payload&& other);
  ~payload();
  payload& operator=(const payload& other);
  payload& operator=(payload&& other);

  // True when the signature header was captured.
  bool has_signature() const;
  // True when the body parsed to something other than JSON null.
  bool has_value();
  // Keeps `text` as value_text, then parses it; on a parse failure value keeps its previous
  // document and the parser's message is traced at level 1. Never throws a parse error.
  void set_value(wide_string text);

  wide_string signature;   // the "Halvane-Signature" header as received, or empty
  web::json::value value;  // the parsed body, or JSON null
  wide_string value_text;  // the body exactly as received (the signed text)
  // -1: no answer vouches for the store (refused, or no answer at all);
  //  0: answered with 200, or failed in a way after which stored configuration stays.
  int fetch_status;

  // How the request behind this payload went, for tools: the URL asked, the HTTP status of
  // the answer (0 when none came) and, when no whole answer came, why, with the transport's
  // own words.
  std::string requested_url;
  int http_status = 0;
  request_failure failure = request_failure::none;
  std::string failure_detail;
  // The Retry-After header of a 429 or 503 answer as received, or empty: how long the
  // service asks clients to wait before the next periodic attempt.
  std::string retry_after;
};

}  // namespace ZRNConfigManager
