#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>

#include "src/base/tracing.h"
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

// A server in front of the service refuses a request it finds too large (a long store URL
// makes a long request line): 413, 414, 431. That says nothing about the store.
bool request_too_large(int status) { return status == 413 || status == 414 || status == 431; }

// Redirects, 408, 429 and a request too large say nothing about the store itself: like 5xx
// they leave the stored configuration in place. Every other refusal means no answer vouches
// for it.
bool leaves_stored_configuration(int status) {
  return status >= 500 || (status >= 300 && status < 400) || status == 408 || status == 429 || request_too_large(status);
}

struct ignoring_case {
  bool operator()(const std::string& a, const std::string& b) const { return strcasecmp(a.c_str(), b.c_str()) < 0; }
};

// The headers as one collection: names compared without letter case, a repeated header's
// values joined with ", ".
using header_collection = std::map<std::string, std::string, ignoring_case>;

header_collection collect(const http_answer& answer) {
  header_collection headers;
  for (const auto& [name, value] : answer.headers) {
    auto [found, added] = headers.emplace(name, value);
    if (!added) found->second.append(", ").append(value);
  }
  return headers;
}

std::string lower_case(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool is_json_type(const std::string& media) {
  static const char* const json_types[] = {"application/json",       "application/x-json", "text/json",
                                           "text/x-json",            "text/javascript",    "text/x-javascript",
                                           "application/javascript", "application/x-javascript"};
  return std::any_of(std::begin(json_types), std::end(json_types), [&](const char* type) { return media == type; });
}

bool is_textual_type(const std::string& media) {
  static const char* const textual_types[] = {"message/http",     "application/json",     "application/xml",
                                              "application/atom+xml", "application/http",
                                              "application/x-www-form-urlencoded"};
  return media.compare(0, 4, "text") == 0 ||
         std::any_of(std::begin(textual_types), std::end(textual_types), [&](const char* type) { return media == type; });
}

// A UTF-16 body as UTF-8: "utf-16" follows its byte-order mark and is little-endian without
// one, as the module has always read such answers; the mark is not part of the text.
bool utf16_body_text(const std::string& body, const std::string& charset, std::string& text, std::string& error) {
  if (body.size() % 2 != 0) {
    error = "A UTF-16 body has an odd number of bytes.";
    return false;
  }
  bool big_endian = charset == "utf-16be";
  std::size_t start = 0;
  if (charset == "utf-16" && body.size() >= 2) {
    const auto first = static_cast<unsigned char>(body[0]), second = static_cast<unsigned char>(body[1]);
    if ((first == 0xFE && second == 0xFF) || (first == 0xFF && second == 0xFE)) {
      big_endian = first == 0xFE;
      start = 2;
    }
  }
  wide_string units;
  units.reserve((body.size() - start) / 2);
  for (std::size_t i = start; i < body.size(); i += 2) {
    const auto a = static_cast<unsigned char>(body[i]), b = static_cast<unsigned char>(body[i + 1]);
    units.push_back(static_cast<char16_t>(big_endian ? (a << 8) | b : (b << 8) | a));
  }
  try {
    text = to_utf8(units);
  } catch (const std::exception&) {
    error = "A UTF-16 body holds an unpaired surrogate.";
    return false;
  }
  return true;
}

// The body as text, by the rules the module has always read answers with: no content type
// or no body gives an empty text; the type must be textual; the charset (by default UTF-8
// for JSON types, else Latin-1) must be UTF-8, ASCII, Latin-1 or UTF-16. False with a message
// otherwise.
bool body_text(const header_collection& headers, const std::string& body, std::string& text, std::string& error) {
  text.clear();
  const auto found = headers.find("Content-Type");
  const std::string content_type = found != headers.end() ? found->second : std::string();
  const std::size_t semicolon = content_type.find(';');
  const std::string media = lower_case(trimmed(content_type.substr(0, semicolon)));
  if (media.empty() || body.empty()) return true;
  if (!is_textual_type(media)) {
    error = "Incorrect Content-Type: must be textual to extract_string, JSON to extract_json.";
    return false;
  }
  std::string charset = is_json_type(media) ? "utf-8" : "iso-8859-1";
  if (semicolon != std::string::npos) {
    const std::string parameter = trimmed(content_type.substr(semicolon + 1));
    const std::size_t equals = parameter.find('=');
    if (equals != std::string::npos && lower_case(trimmed(parameter.substr(0, equals))) == "charset") {
      std::string value = parameter.substr(equals + 1);
      while (!value.empty() && value.back() == ';') value.pop_back();
      value = trimmed(value);
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = trimmed(value.substr(1, value.size() - 2));
      charset = lower_case(value);
    }
  }
  if (charset == "utf-8" || charset == "us-ascii" || charset == "ascii") {
    text = body;
  } else if (charset == "iso-8859-1") {
    text = utility::conversions::latin1_to_utf8(body);
  } else if (charset == "utf-16" || charset == "utf-16le" || charset == "utf-16be") {
    return utf16_body_text(body, charset, text, error);
  } else {
    error = "Charset must be iso-8859-1, utf-8, utf-16, utf-16le, or utf-16be to be extracted.";
    return false;
  }
  return true;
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

// Only these two statuses carry a wait the service means for its clients.
void capture_retry_after(int status, const header_collection& headers, payload& result) {
  if (status != 429 && status != 503) return;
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
  if (body_text(headers, answer.body, body, ignored)) text += body;
  return text;
}

// The module asks for no content coding (no Accept-Encoding), so it decodes none: a body in
// any coding but "identity" is not the document that was signed.
bool encoded(const header_collection& headers, std::string& coding) {
  const auto found = headers.find("Content-Encoding");
  if (found == headers.end()) return false;
  coding = trimmed(found->second);
  return !coding.empty() && lower_case(coding) != "identity";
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
    std::string coding;
    if (encoded(headers, coding)) {
      ZRN_TRACE(1, config_requester, 41, "answer body in the content coding {0:s}, which the module does not decode; taken as no answer",
                coding);
      return;
    }
    std::string text, error;
    if (!body_text(headers, answer.body, text, error)) {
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
  const header_collection headers = collect(answer);
  if (answer.status == 200) {
    take_status_200(answer, headers, result);
    return result;
  }
  ZRN_TRACE(1, config_requester, 17, "service answered HTTP {0:d}", static_cast<std::int32_t>(answer.status));
  ZRN_TRACE(1, config_requester, 18, "refused answer: {0:w}", traceable(rendered(answer, headers)));
  if (request_too_large(static_cast<int>(answer.status)))
    ZRN_TRACE(1, config_requester, 42, "a server refused the request as too large (HTTP {0:d}): the URL or its headers; taken as no answer",
              static_cast<std::int32_t>(answer.status));
  if (leaves_stored_configuration(static_cast<int>(answer.status))) result.fetch_status = 0;
  capture_retry_after(static_cast<int>(answer.status), headers, result);
  return result;
}

long positive_setting(const char* name, long fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  return *end == '\0' && value > 0 ? value : fallback;
}

}  // namespace

request_limits request_limits::from_environment() {
  static const request_limits read = [] {
    request_limits limits;
    limits.connect_timeout_ms = positive_setting("HLV_CONNECT_TIMEOUT_MS", limits.connect_timeout_ms);
    limits.total_timeout_ms = positive_setting("HLV_REQUEST_TIMEOUT_MS", limits.total_timeout_ms);
    limits.max_body_bytes = static_cast<std::size_t>(
        positive_setting("HLV_MAX_BODY_BYTES", static_cast<long>(limits.max_body_bytes)));
    limits.max_header_bytes = static_cast<std::size_t>(
        positive_setting("HLV_MAX_HEADER_BYTES", static_cast<long>(limits.max_header_bytes)));
    return limits;
  }();
  return read;
}

config_requester::config_requester() : limits(request_limits::from_environment()) {}
config_requester::config_requester(CloudConfigBuilder& given)
    : builder(given), limits(request_limits::from_environment()) {}
config_requester::config_requester(const request_limits& given) : limits(given) {}
config_requester::config_requester(const config_requester& other) = default;
config_requester::~config_requester() = default;

payload config_requester::query_async(web::uri uri) {
  ZRN_TRACE(4, config_requester, 10, "request started");
  const std::string text = uri.to_string();
  if (text.empty() || text == "/") {
    ZRN_TRACE(4, config_requester, 11, "no URL to request; nothing sent");
    return payload();
  }
  ZRN_TRACE(3, config_requester, 12, "GET {0:w}", to_wide(text));
  try {
    const http_answer answer = https_get(text, limits);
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
