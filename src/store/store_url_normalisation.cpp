/*
 * Brings a store URL to its normal form by splitting it, tracing the parts found, filling in the
 * default scheme and port and composing the text again. All steps run inside one try block, so a
 * standard exception from any of them ends as a trace and a false result.
 */
#include "src/store/store_url_normalisation.h"

#include <cstdint>
#include <exception>
#include <string>

#include "src/base/tracing.h"
#include "src/util/store_url.h"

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
    const store_url_parts parts = split_store_url(url);
    // Traced before the defaults are added, so the trace shows what the URL itself held.
    trace_parts(parts);
    // The right-hand side is complete before the assignment starts, so a failure while composing
    // leaves normalised alone.
    normalised = compose_store_url(with_default_scheme_and_port(parts));
    return true;
  } catch (const std::exception& error) {
    ZRN_TRACE(1, config_store_manager, 55, "store URL could not be split: {0:s}", std::string(error.what()));
    return false;
  }
}

}  // namespace ZRNConfigManager
