// The one rule for a service endpoint named in the environment (HLV_PRODUCTION_URL,
// HLV_STAGING_URL): the module refuses every operation that would use a value breaking it,
// and zrnctl says why, so a typo never sends requests to some other service. Pure text
// functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ZRNConfigManager {

inline constexpr char production_url_variable[] = "HLV_PRODUCTION_URL";
inline constexpr char staging_url_variable[] = "HLV_STAGING_URL";
inline constexpr std::size_t longest_endpoint_url = 2048;

struct endpoint_origin {
  std::string origin;   // "https://host[:port]" with the host in lower case; empty when refused
  std::string problem;  // why the text was refused, in ASCII words; empty when accepted
};

// Accepts exactly "https://" host [":" port] ["/"], the scheme in any case: the host a DNS
// name (labels of letters, digits and inner hyphens), an IPv4 address or an IPv6 address in
// brackets; the port 1 to 65535. Anything else is refused: another scheme (plain http
// included), user information, a path, a query, a fragment, a percent-encoded or any other
// byte that cannot be in a host name, an empty text or one over longest_endpoint_url bytes.
endpoint_origin parse_endpoint_origin(std::string_view text);

// An endpoint variable as the process's environment holds it now.
struct configured_endpoint {
  bool set = false;       // present in the environment, even if empty
  std::string value;      // its text when set
  endpoint_origin parsed; // what the rule makes of it when set
};
configured_endpoint read_configured_endpoint(const char* variable);

}  // namespace ZRNConfigManager
