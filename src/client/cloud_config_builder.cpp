/*
 * Gathers a request URL and three time settings through setters that return the builder itself, so
 * calls can be chained. The URL is kept in parsed form, which append_path extends and getURL
 * copies out. base_uri replaces that form completely, so it must come before append_path or the
 * added segments are lost.
 */
#include "zrn/cloud_config_builder.h"

#include "src/util/text_conversions.h"
#include "src/base/module_constants.h"

namespace ZRNConfigManager {

namespace {

// The SDK's URI text is UTF-8 on this platform; the round trip keeps invalid UTF-8 an error,
// as decoding it to UTF-16 would be.
web::uri parse_uri(const std::string& text) { return web::uri(utility::conversions::to_utf8string(to_wide(text))); }

}  // namespace

CloudConfigBuilder::CloudConfigBuilder()
    : base_text(default_base_uri),
      connect_timeout_value(0),
      socket_timeout_value(1),
      reconnect_time_value(1),
      uri_state(parse_uri(default_base_uri)) {}

CloudConfigBuilder::~CloudConfigBuilder() = default;

CloudConfigBuilder* CloudConfigBuilder::base_uri(std::string text) {
  base_text = text;
  uri_state = web::uri_builder(parse_uri(text));
  return this;
}

CloudConfigBuilder* CloudConfigBuilder::connect_timeout(int value) {
  connect_timeout_value = value;
  return this;
}

CloudConfigBuilder* CloudConfigBuilder::socket_timeout(long value) {
  socket_timeout_value = value;
  return this;
}

CloudConfigBuilder* CloudConfigBuilder::reconnect_time(long value) {
  reconnect_time_value = value;
  return this;
}

CloudConfigBuilder* CloudConfigBuilder::append_path(const std::string& segment) {
  std::string text = segment + "/";
  // The false turns encoding off, so the segment must already be percent-encoded. The slash added
  // above ends each segment: "a" then "b" extends the path by a/b/.
  uri_state.append_path(utility::conversions::to_utf8string(to_wide(text)), false);
  return this;
}

CloudConfigBuilder* CloudConfigBuilder::build() { return this; }

web::uri CloudConfigBuilder::getURL() const { return uri_state.to_uri(); }

int CloudConfigBuilder::operator==(const CloudConfigBuilder& other) const {
  // The base is compared as the text given, so two builders with equal URLs still differ if their
  // base texts do.
  if (base_text != other.base_text) return 0;
  if (uri_state.to_string() != other.uri_state.to_string()) return 0;
  return connect_timeout_value == other.connect_timeout_value &&
                 socket_timeout_value == other.socket_timeout_value &&
                 reconnect_time_value == other.reconnect_time_value
             ? 1
             : 0;
}

}  // namespace ZRNConfigManager
