#include <cpprest/http_client.h>
#include <openssl/ssl.h>

#include "src/util/text_conversions.h"
#include "src/base/tracing.h"
#include "zrn/requester.h"

namespace ZRNConfigManager {

namespace {

using web::http::http_response;

// Header texts are only traced here; a header that is not UTF-8 must not turn a good
// answer into a failure depending on whether tracing is on.
wide_string traceable(const std::string& text) {
  try {
    return to_wide(text);
  } catch (const std::exception&) {
    return u"<not UTF-8>";
  }
}

// Redirects, 408 and 429 say nothing about the store itself: like 5xx they leave the stored
// configuration in place. Every other refusal means no answer vouches for it.
bool leaves_stored_configuration(int status) {
  return status >= 500 || (status >= 300 && status < 400) || status == 408 || status == 429;
}

void capture_signature(const http_response& response, payload& result) {
  const web::http::http_headers& headers = response.headers();
  ZRN_TRACE(4, config_requester, 13, "answer carries {0:d} headers", static_cast<std::int32_t>(headers.size()));
  for (const auto& header : headers)
    ZRN_TRACE(3, config_requester, 14, "header {0:w}: {1:w}", traceable(header.first), traceable(header.second));
  auto found = headers.find("Halvane-Signature");  // the collection ignores letter case
  if (found != headers.end()) {
    result.signature = to_wide(found->second);
    ZRN_TRACE(3, config_requester, 15, "answer signature {0:w}", result.signature);
  } else {
    ZRN_TRACE(3, config_requester, 16, "answer carries no signature header");
  }
}

// Only these two statuses carry a wait the service means for its clients.
void capture_retry_after(const http_response& response, payload& result) {
  const int status = response.status_code();
  if (status != web::http::status_codes::TooManyRequests && status != web::http::status_codes::ServiceUnavailable)
    return;
  auto found = response.headers().find("Retry-After");
  if (found == response.headers().end()) return;
  result.retry_after = found->second;
  ZRN_TRACE(3, config_requester, 27, "the service asks to retry after {0:w}", traceable(result.retry_after));
}

payload handle_answer(pplx::task<http_response> finished) {
  payload result;
  try {
    http_response response = finished.get();
    const int status = response.status_code();
    if (status == web::http::status_codes::OK) {
      // A 200 is the service's word that it serves the store. Whatever goes wrong with the
      // answer from here on (a header or body that is not UTF-8, a failed extraction) must
      // not read as a refusal, which would make a synchronisation delete the store.
      result.fetch_status = 0;
      capture_signature(response, result);
      const std::string body = response.extract_string(false).get();
      result.set_value(to_wide(body));
    } else {
      ZRN_TRACE(1, config_requester, 17, "service answered HTTP {0:d}", static_cast<std::int32_t>(status));
      ZRN_TRACE(1, config_requester, 18, "refused answer: {0:w}", traceable(response.to_string()));
      if (leaves_stored_configuration(status)) result.fetch_status = 0;
      capture_retry_after(response, result);
    }
  } catch (const web::http::http_exception& error) {
    result.fetch_status = 0;
    ZRN_TRACE(1, config_requester, 19, "request failed: {0:s}", std::string(error.what()));
  } catch (const web::json::json_exception& error) {
    ZRN_TRACE(1, config_requester, 20, "reading the answer failed: {0:s}", std::string(error.what()));
  } catch (...) {
    ZRN_TRACE(1, config_requester, 21, "handling the answer failed with something other than a standard exception");
  }
  return result;
}

// OpenSSL registers its exit-time clean-up when first initialised. Doing that before the
// SDK starts its thread pool makes the clean-up run after the pool is gone at process exit,
// not under threads that may still be in a TLS call.
void initialise_tls_library_before_sdk_threads() {
  static const bool initialised = OPENSSL_init_ssl(0, nullptr) == 1;
  (void)initialised;
}

}  // namespace

config_requester::config_requester() = default;
config_requester::config_requester(CloudConfigBuilder& given) : builder(given) {}
config_requester::config_requester(const config_requester& other) = default;
config_requester::~config_requester() = default;

payload config_requester::query_async(web::uri uri) {
  ZRN_TRACE(4, config_requester, 10, "request started");
  const std::string text = uri.to_string();
  if (text.empty() || text == "/") {
    ZRN_TRACE(4, config_requester, 11, "no URL to request; nothing sent");
    return payload();
  }

  // The client runs with the SDK's default configuration: no time-out, proxy or
  // certificate option of ours. It is released once the request is issued; the SDK keeps
  // what the request still needs.
  initialise_tls_library_before_sdk_threads();
  pplx::task<http_response> request = pplx::create_task([uri] {
    ZRN_TRACE(3, config_requester, 12, "GET {0:w}", to_wide(uri.to_string()));
    web::http::client::http_client client(uri);
    return client.request(web::http::methods::GET);
  });
  pplx::task<payload> handled = request.then(handle_answer);

  ZRN_TRACE(4, config_requester, 22, "waiting for the answer");
  try {
    ZRN_TRACE(3, config_requester, 23, "answer already handled: {0:d}",
              static_cast<std::int32_t>(handled.is_done() ? 1 : 0));
    return handled.get();
  } catch (const std::exception& error) {
    ZRN_TRACE(1, config_requester, 24, "request failed: {0:s}", std::string(error.what()));
  } catch (...) {
    ZRN_TRACE(1, config_requester, 25, "request failed with something other than a standard exception");
  }
  ZRN_TRACE(4, config_requester, 26, "request ended without an answer");
  return payload();
}

}  // namespace ZRNConfigManager
