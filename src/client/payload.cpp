#include "zrn/payload.h"

#include <sstream>
#include <utility>

#include "src/util/text_conversions.h"
#include "src/base/tracing.h"

namespace ZRNConfigManager {

payload::payload() : value(web::json::value::null()), fetch_status(-1) {}

payload::payload(const wide_string& document, const wide_string& signature_text)
    : value(web::json::value::null()), fetch_status(-1) {
  set_value(document);
  signature = signature_text;
  fetch_status = 0;
}

payload::payload(const payload& other) = default;
// The SDK's JSON value is unusable once moved from by construction, but a move assignment
// swaps it; so a move starts from an empty payload and assigns, and the source is left
// with that payload's null document. Every member moves, however many there are.
payload::payload(payload&& other) : payload() { *this = std::move(other); }

payload::~payload() = default;

payload& payload::operator=(payload&& other) = default;

payload& payload::operator=(const payload& other) {
  if (this != &other) {
    signature = other.signature;
    value = other.value;
    value_text = other.value_text;
    fetch_status = other.fetch_status;
    requested_url = other.requested_url;
    http_status = other.http_status;
    failure = other.failure;
    failure_detail = other.failure_detail;
    retry_after = other.retry_after;
  }
  return *this;
}

bool payload::has_signature() const { return !signature.empty(); }

bool payload::has_value() { return !(value == web::json::value::null()) && !value.is_null(); }

void payload::set_value(wide_string text) {
  value_text = text;
  try {
    // The SDK's JSON works on UTF-8 here; text that is not valid UTF-16 fails like bad JSON.
    std::istringstream stream(to_utf8(text));
    web::json::value parsed = web::json::value::parse(stream);
    value = std::move(parsed);
  } catch (const std::exception& error) {
    ZRN_TRACE(1, payload, 10, "answer body is not valid JSON: {0:s}", std::string(error.what()));
  }
}

}  // namespace ZRNConfigManager
