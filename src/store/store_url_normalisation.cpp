#include "src/store/store_url_normalisation.h"

#include <cstdint>
#include <exception>
#include <string>

#include "src/base/tracing.h"
#include "src/util/store_url.h"
#include "src/util/text_conversions.h"

namespace ZRNConfigManager {

namespace {

void trace_parts(const store_url_parts& parts) {
  // Folding keeps the length, so the scheme's length is where "://" stood.
  if (parts.has_scheme)
    ZRN_TRACE(3, config_store_manager, 50, "store URL scheme {0:w} ends at offset {1:d}", parts.scheme,
              static_cast<std::int32_t>(parts.scheme.size()));
  if (parts.has_port) ZRN_TRACE(3, config_store_manager, 51, "store URL port {0:w}", parts.port);
  ZRN_TRACE(3, config_store_manager, 52, "store URL host {0:w}", parts.host);
  if (parts.has_path) ZRN_TRACE(3, config_store_manager, 53, "store URL path {0:w}", parts.path);
  if (parts.has_query) ZRN_TRACE(3, config_store_manager, 54, "store URL query {0:w}", parts.query);
}

}  // namespace

bool normalise_store_url(const wide_string& url, wide_string& normalised) {
  try {
    if (url.size() > longest_store_url) {
      ZRN_TRACE(1, config_store_manager, 415, "store URL of {0:d} units refused: longer than a store URL can be",
                static_cast<std::int32_t>(url.size()));
      return false;
    }
    to_utf8(url);  // throws for a text that is not valid UTF-16
    const store_url_parts parts = split_store_url(url);
    trace_parts(parts);
    if (parts.host.size() > longest_host_name) {
      ZRN_TRACE(1, config_store_manager, 416, "store URL refused: its host of {0:d} units is longer than a DNS name",
                static_cast<std::int32_t>(parts.host.size()));
      return false;
    }
    normalised = compose_store_url(with_default_scheme_and_port(parts));
    return true;
  } catch (const std::exception& error) {
    ZRN_TRACE(1, config_store_manager, 55, "store URL refused: {0:s}", std::string(error.what()));
    return false;
  }
}

}  // namespace ZRNConfigManager
