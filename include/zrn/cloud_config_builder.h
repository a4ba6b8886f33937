// Composes the URI of one request to the service.
#pragma once

#include <cpprest/uri_builder.h>

#include <string>

#include "zrn/export.h"

namespace ZRNConfigManager {

// Not thread-safe; one thread uses a builder at a time. Copies carry their own URI state.
class ZRN_API CloudConfigBuilder {
 public:
  // Points at the development service, path "/ads/root/url/"; time-outs 0, 1, 1.
  CloudConfigBuilder();
  CloudConfigBuilder(const CloudConfigBuilder&) = default;
  CloudConfigBuilder& operator=(const CloudConfigBuilder&) = default;
  virtual ~CloudConfigBuilder();

  // Replaces the URI (and any appended path). Throws web::uri_exception for a text that is
  // not a URI (base_text is already replaced then) and std::range_error for invalid UTF-8.
  virtual CloudConfigBuilder* base_uri(std::string text);
  // The three time-outs are stored, copied and compared; no request uses them.
  virtual CloudConfigBuilder* connect_timeout(int value);
  virtual CloudConfigBuilder* socket_timeout(long value);
  virtual CloudConfigBuilder* reconnect_time(long value);
  // Appends `segment` + "/" unencoded, with exactly one "/" at the seam. An empty segment
  // changes nothing.
  virtual CloudConfigBuilder* append_path(const std::string& segment);
  virtual CloudConfigBuilder* build();
  // The composed URI; throws web::uri_exception when it does not validate.
  virtual web::uri getURL() const;

  // 1 when base texts, composed URIs and the three values are equal, else 0.
  int operator==(const CloudConfigBuilder& other) const;

  std::string base_text;
  int connect_timeout_value;
  long socket_timeout_value;
  long reconnect_time_value;
  web::uri_builder uri_state;
};

}  // namespace ZRNConfigManager
