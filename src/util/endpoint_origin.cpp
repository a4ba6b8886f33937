#include "src/util/endpoint_origin.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstdlib>

namespace ZRNConfigManager {
namespace {

constexpr std::size_t longest_host_name = 253;
constexpr std::size_t longest_label = 63;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower_case(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = lower(c);
  return folded;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter_or_digit(char c) { return is_digit(c) || (lower(c) >= 'a' && lower(c) <= 'z'); }

endpoint_origin refused(std::string problem) { return {{}, std::move(problem)}; }

std::string byte_text(char c) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02x", static_cast<unsigned char>(c));
  return hex;
}

// Empty when `host` (already known to be of host-name bytes only) is a DNS name or, when its
// last label is all digits as an address's is, an IPv4 address; else why not.
std::string host_name_problem(const std::string& host) {
  if (host.size() > longest_host_name)
    return "has a host name longer than " + std::to_string(longest_host_name) + " characters";
  std::string_view last_label;
  for (std::size_t start = 0;;) {
    const std::size_t dot = host.find('.', start);
    const std::string_view label = std::string_view(host).substr(start, dot == std::string::npos ? dot : dot - start);
    if (label.empty() || label.size() > longest_label || label.front() == '-' || label.back() == '-')
      return "has a host that is not a DNS name (an empty label, a label over 63 characters, or a hyphen at a "
             "label's end)";
    last_label = label;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  bool numeric = true;
  for (char c : last_label) numeric = numeric && is_digit(c);
  in_addr address{};
  if (numeric && inet_pton(AF_INET, host.c_str(), &address) != 1) return "has a host that is not an IPv4 address";
  return {};
}

}  // namespace

endpoint_origin parse_endpoint_origin(std::string_view text) {
  if (text.empty()) return refused("is empty");
  if (text.size() > longest_endpoint_url)
    return refused("is longer than " + std::to_string(longest_endpoint_url) + " bytes");
  const std::size_t separator = text.find("://");
  if (separator == std::string_view::npos) return refused("names no scheme: it must start with https://");
  const std::string scheme = lower_case(text.substr(0, separator));
  if (scheme == "http") return refused("uses plain http: every request must go over https");
  if (scheme != "https") return refused("has a scheme other than https");

  const std::string_view rest = text.substr(separator + 3);
  const std::size_t authority_end = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, authority_end);
  const std::string_view tail = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
  if (authority.find('@') != std::string_view::npos) return refused("holds user information before the host");
  if (tail.find('#') != std::string_view::npos) return refused("holds a fragment");
  if (tail.find('?') != std::string_view::npos) return refused("holds a query");
  if (!tail.empty() && tail != "/") return refused("holds a path after the host");

  std::string host;
  std::string_view port_text;
  bool has_port = false;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return refused("has an IPv6 address without its closing bracket");
    const std::string address(authority.substr(1, close - 1));
    in6_addr parsed{};
    if (inet_pton(AF_INET6, address.c_str(), &parsed) != 1) return refused("has a host that is not an IPv6 address");
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && after.front() != ':') return refused("has text after the IPv6 address's bracket");
    has_port = !after.empty();
    if (has_port) port_text = after.substr(1);
    host = "[" + lower_case(address) + "]";
  } else {
    const std::size_t colon = authority.find(':');
    host = lower_case(authority.substr(0, colon));
    has_port = colon != std::string_view::npos;
    if (has_port) port_text = authority.substr(colon + 1);
    if (host.empty()) return refused("names no host");
    for (char c : host)
      if (!is_letter_or_digit(c) && c != '-' && c != '.')
        return refused("has a byte that cannot be in a host name (" + byte_text(c) + ")");
    if (std::string problem = host_name_problem(host); !problem.empty()) return refused(problem);
  }

  std::string origin = "https://" + host;
  if (has_port) {
    long port = 0;
    bool digits = !port_text.empty() && port_text.size() <= 5;
    for (char c : port_text) {
      digits = digits && is_digit(c);
      if (digits) port = port * 10 + (c - '0');
    }
    if (!digits || port < 1 || port > 65535) return refused("has a port that is not a number from 1 to 65535");
    origin += ":" + std::to_string(port);
  }
  return {origin, {}};
}

configured_endpoint read_configured_endpoint(const char* variable) {
  configured_endpoint configured;
  const char* value = std::getenv(variable);
  if (value == nullptr) return configured;
  configured.set = true;
  configured.value = value;
  configured.parsed = parse_endpoint_origin(configured.value);
  return configured;
}

}  // namespace ZRNConfigManager
