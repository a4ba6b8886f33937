// The requester: one GET through the transport, its answer turned into a payload by the
// status policy, the header collection and the body's text rules.
#include "src/base/tracing.h"
#include "src/client/answer_status_policy.h"
#include "src/client/body_text.h"
#include "src/client/cancellable_query.h"
#include "src/client/header_collection.h"
#include "src/client/https_transport.h"
#include "src/util/text_conversions.h"
#include "zrn/requester.h"

namespace ZRNConfigManager {

namespace {

// Header texts are only traced here; a header that is not UTF-8 must not turn a good
// answer into a failure depending on whether tracing is on.
wide_string traceable(const std::string& text) {
  try {
    return to_wide(text);
  } catch (const std::exception&) {
    return u"<not UTF-8>";
  }
}

std::string header_value(const header_collection& headers, const char* name) {
  const auto found = headers.find(name);
  return found != headers.end() ? found->second : std::string();
}

void capture_signature(const header_collection& headers, payload& result) {
  ZRN_TRACE(4, config_requester, 13, "answer carries {0:d} headers", static_cast<std::int32_t>(headers.size()));
  for (const auto& [name, value] : headers) ZRN_TRACE(3, config_requester, 14, "header {0:w}: {1:w}", traceable(name), traceable(value));
  auto found = headers.find("Halvane-Signature");
  if (found != headers.end()) {
    result.signature = to_wide(found->second);
    ZRN_TRACE(3, config_requester, 15, "answer signature {0:w}", result.signature);
  } else {
    ZRN_TRACE(3, config_requester, 16, "answer carries no signature header");
  }
}

void capture_retry_after(int status, const header_collection& headers, payload& result) {
  if (!carries_retry_after(status)) return;
  auto found = headers.find("Retry-After");
  if (found == headers.end()) return;
  result.retry_after = found->second;
  ZRN_TRACE(3, config_requester, 40, "the service asks to retry after {0:w}", traceable(result.retry_after));
}

// The answer as it is traced for a refusal: status line, headers, and a textual body.
std::string rendered(const http_answer& answer, const header_collection& headers) {
  std::string text = answer.status_line + "\r\n";
  for (const auto& [name, value] : headers) text += name + ": " + value + "\r\n";
  text += "\r\n";
  std::string body, ignored;
  if (body_text(header_value(headers, "Content-Type"), answer.body, body, ignored)) text += body;
  return text;
}

void take_status_200(const http_answer& answer, const header_collection& headers, payload& result) {
  // A 200 is the service's word that it serves the store. Whatever goes wrong with the
  // answer from here on (a header or body that is not UTF-8, a body that cannot be read)
  // must not read as a refusal, which would make a synchronisation delete the store.
  result.fetch_status = 0;
  try {
    capture_signature(headers, result);
    if (answer.how != http_answer::ending::complete) {
      ZRN_TRACE(1, config_requester, 20, "reading the answer failed: {0:s}", answer.error);
      return;
    }
    const std::string coding = header_value(headers, "Content-Encoding");
    if (!identity_coded(coding)) {
      ZRN_TRACE(1, config_requester, 41, "answer body in the content coding {0:s}, which the module does not decode; taken as no answer",
                coding);
      return;
    }
    std::string text, error;
    if (!body_text(header_value(headers, "Content-Type"), answer.body, text, error)) {
      ZRN_TRACE(1, config_requester, 29, "answer body cannot be read as text: {0:s}", error);
      return;
    }
    result.set_value(to_wide(text));
  } catch (const std::exception& error) {
    ZRN_TRACE(1, config_requester, 21, "handling the answer failed: {0:s}", std::string(error.what()));  // a text that is not UTF-8
  }
}

payload payload_of(const http_answer& answer) {
  payload result;
  switch (answer.how) {
    case http_answer::ending::refused_url:
      ZRN_TRACE(1, config_requester, 30, "the transport refused the URL: {0:s}", answer.error);
      return result;
    case http_answer::ending::body_over_cap:
    case http_answer::ending::headers_over_cap:
      // Too large to be an answer: as if none came, so nothing is stored and nothing forgotten.
      result.fetch_status = 0;
      if (answer.how == http_answer::ending::body_over_cap) {
        ZRN_TRACE(1, config_requester, 27, "answer body over its cap (HTTP {0:d}); taken as no answer",
                  static_cast<std::int32_t>(answer.status));
      } else {
        ZRN_TRACE(1, config_requester, 28, "answer header section over its cap (HTTP {0:d}); taken as no answer",
                  static_cast<std::int32_t>(answer.status));
      }
      return result;
    case http_answer::ending::transport_failure:
      if (!answer.headers_complete) {
        result.fetch_status = 0;
        ZRN_TRACE(1, config_requester, 19, "request failed: {0:s}", answer.error);
        return result;
      }
      break;  // the answer's status and headers came: they decide, as for a complete answer
    case http_answer::ending::complete:
      break;
  }
  const header_collection headers = collect_headers(answer.headers);
  if (carries_configuration(static_cast<int>(answer.status))) {
    take_status_200(answer, headers, result);
    return result;
  }
  ZRN_TRACE(1, config_requester, 17, "service answered HTTP {0:d}", static_cast<std::int32_t>(answer.status));
  ZRN_TRACE(1, config_requester, 18, "refused answer: {0:w}", traceable(rendered(answer, headers)));
  if (refused_as_too_large(static_cast<int>(answer.status)))
    ZRN_TRACE(1, config_requester, 42, "a server refused the request as too large (HTTP {0:d}): the URL or its headers; taken as no answer",
              static_cast<std::int32_t>(answer.status));
  result.fetch_status = fetch_status_of_refusal(static_cast<int>(answer.status));
  capture_retry_after(static_cast<int>(answer.status), headers, result);
  return result;
}

}  // namespace

config_requester::config_requester() : limits(request_limits::from_environment()) {}
config_requester::config_requester(CloudConfigBuilder& given)
    : builder(given), limits(request_limits::from_environment()) {}
config_requester::config_requester(const request_limits& given) : limits(given) {}
config_requester::config_requester(const config_requester& other) = default;
config_requester::~config_requester() = default;

payload config_requester::query_async(web::uri uri) { return query_with_cancellation(*this, uri, cancellation_token()); }

payload query_with_cancellation(config_requester& requester, const web::uri& uri,
                                const cancellation_token& cancellation) {
  ZRN_TRACE(4, config_requester, 10, "request started");
  const std::string text = uri.to_string();
  if (text.empty() || text == "/") {
    ZRN_TRACE(4, config_requester, 11, "no URL to request; nothing sent");
    return payload();
  }
  ZRN_TRACE(3, config_requester, 12, "GET {0:w}", to_wide(text));
  try {
    const http_answer answer = https_get(text, requester.limits, cancellation);
    ZRN_TRACE(4, config_requester, 22, "answer received");
    payload result = payload_of(answer);
    result.requested_url = text;
    result.http_status = answer.headers_complete ? static_cast<int>(answer.status) : 0;
    result.failure = answer.failure;
    result.failure_detail = answer.error;
    return result;
  } catch (const std::exception& error) {
    ZRN_TRACE(1, config_requester, 24, "request failed: {0:s}", std::string(error.what()));
  } catch (...) {
    ZRN_TRACE(1, config_requester, 25, "request failed with something other than a standard exception");
  }
  ZRN_TRACE(4, config_requester, 26, "request ended without an answer");
  return payload();
}

}  // namespace ZRNConfigManager
