#include "tools/zrnctl/inputs.h"

#include <cctype>

#include "src/util/store_url.h"
#include "tools/zrnctl/text.h"

namespace zrnctl {
namespace {

bool is_host_character(unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c >= 0x80; }

bool is_utf8(const std::string& text) {
  try {
    to_wide(text);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool has_blank_or_control(const std::string& text) {
  for (unsigned char c : text)
    if (c <= 0x20 || c == 0x7f) return true;
  return false;
}

std::string check_host(const std::string& host) {
  if (host.empty()) return "it has no host name";
  for (unsigned char c : host)
    if (!is_host_character(c)) return "its host name holds '" + std::string(1, static_cast<char>(c)) + "'";
  if (host.front() == '.' || host.back() == '.' || host.find("..") != std::string::npos)
    return "its host name has an empty label";
  return {};
}

}  // namespace

std::string normalised_store_url(const std::string& url) {
  return to_utf8(ZRNConfigManager::normalised_store_url(to_wide(url)));
}

std::string check_email(const std::string& text) {
  const std::string hint = " (expected name@domain, for example ada@example.org)";
  if (!is_utf8(text)) return "the e-mail address is not valid UTF-8; check the terminal's character set";
  if (has_blank_or_control(text)) return "'" + text + "' holds a space or a control character" + hint;
  const std::size_t at = text.find('@');
  if (at == std::string::npos || at == 0 || at + 1 == text.size() || text.find('@', at + 1) != std::string::npos)
    return "'" + text + "' is not an e-mail address" + hint;
  std::string problem = check_host(text.substr(at + 1));
  if (!problem.empty()) return "'" + text + "' is not an e-mail address: " + problem + hint;
  return {};
}

std::string check_store_url(const std::string& text) {
  const std::string hint = " (expected a store URL such as https://store.example.org or store.example.org:8443)";
  if (text.empty()) return "the store URL is empty" + hint;
  if (!is_utf8(text)) return "the store URL is not valid UTF-8; check the terminal's character set";
  if (has_blank_or_control(text) || text.find('"') != std::string::npos)
    return "'" + text + "' holds a space, a quote or a control character" + hint;
  std::string rest = text;
  const std::size_t scheme_end = text.find("://");
  if (scheme_end != std::string::npos) {
    std::string scheme = text.substr(0, scheme_end);
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "https" && scheme != "http")
      return "'" + text + "' has the scheme '" + text.substr(0, scheme_end) + "'; use https" + hint;
    rest = text.substr(scheme_end + 3);
  }
  std::string authority = rest.substr(0, rest.find_first_of("/?#"));
  if (rest.find_first_of("?#") < rest.find('/')) return "'" + text + "' has a '?' or '#' before its path" + hint;
  if (authority.find('@') != std::string::npos) return "'" + text + "' carries user information" + hint;
  std::string host = authority, port;
  const std::size_t colon = authority.rfind(':');
  if (colon != std::string::npos && authority.find(']', colon) == std::string::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
        std::stoul(port) == 0 || std::stoul(port) > 65535)
      return "'" + text + "' has the port '" + port + "'; a port is a number from 1 to 65535" + hint;
  }
  std::string problem = check_host(host);
  if (!problem.empty()) return "'" + text + "' is not a store URL: " + problem + hint;
  return {};
}

CLI::Validator email_address() { return CLI::Validator(check_email, "EMAIL", "e-mail address"); }

CLI::Validator store_url() { return CLI::Validator(check_store_url, "URL", "store URL"); }

}  // namespace zrnctl
