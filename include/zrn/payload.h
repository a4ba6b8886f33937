// The answer to one query of the configuration service.
#pragma once

#include <cpprest/json.h>

#include <string>

#include "zrn/export.h"
#include "zrn/wide_text.h"

namespace ZRNConfigManager {

// A plain value: copies are deep. Built on a task thread of the requester and handed to the
// querying thread as a copy; one thread owns it at a time.
class ZRN_API payload {
 public:
  // Empty texts, JSON null, fetch_status -1.
  payload();
  // Parses `document` (a malformed text leaves value null, with a level-1 trace), keeps
  // `signature_text`, and sets fetch_status 0.
  payload(const wide_string& document, const wide_string& signature_text);
  payload(const payload& other);
  ~payload();
  payload& operator=(const payload& other);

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
  // The Retry-After header of a 429 or 503 answer as received, or empty: how long the
  // service asks clients to wait before the next periodic attempt.
  std::string retry_after;
};

}  // namespace ZRNConfigManager
