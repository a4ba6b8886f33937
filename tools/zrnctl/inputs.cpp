/*
 * Checks typed addresses, store URLs and millisecond counts, and answers with an empty string or
 * one sentence that names the fault. The e-mail and URL checks cut out the host and share one host
 * check, whose phrase they wrap in their own message. Encoding, length and blanks are tested
 * before the text is taken apart. The validators at the end pass the same functions to CLI11,
 * which also takes an empty string as success.
 */
#include "tools/zrnctl/inputs.h"

#include <algorithm>
#include <cctype>

#include "tools/zrnctl/text.h"

namespace zrnctl {
namespace {

// Limits of the name system: a whole name of at most 253 bytes, labels of at most 63; of
// mail: an address of at most 254 bytes. A store URL is a host, a port and a short path:
// anything longer than 2048 bytes is a paste gone wrong, not a store.
constexpr std::size_t longest_host = 253, longest_label = 63, longest_email = 254, longest_store_url = 2048;

// Bytes from 0x80 up pass, so host names in UTF-8 are accepted. Brackets and colons do not, which
// rules out IPv6 literals.
bool is_host_character(unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c >= 0x80; }

// The conversion serves only as the test: its exception means the text is not UTF-8.
bool is_utf8(const std::string& text) {
  try {
    to_wide(text);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool has_blank_or_control(const std::string& text) {
  // The bytes must be unsigned: as negative chars, those of UTF-8 letters would compare below 0x20
  // and be refused.
  for (unsigned char c : text)
    if (c <= 0x20 || c == 0x7f) return true;
  return false;
}

// Returns a phrase about "it" or "its host name" for the caller to put after the quoted input. The
// empty host is dealt with first because front() and back() need a character.
std::string check_host(const std::string& host) {
  if (host.empty()) return "it has no host name";
  for (unsigned char c : host)
    if (!is_host_character(c)) return "its host name holds '" + shown(std::string(1, static_cast<char>(c))) + "'";
  if (host.front() == '.' || host.back() == '.' || host.find("..") != std::string::npos)
    return "its host name has an empty label";
  if (host.size() > longest_host) return "its host name is longer than " + std::to_string(longest_host) + " bytes";
  for (std::size_t start = 0; start < host.size();) {
    // At the last label find gives npos, which min turns into the size. For "store.example.org"
    // the labels end at 5, 13 and 17; start then becomes 18 and the loop stops.
    const std::size_t end = std::min(host.find('.', start), host.size());
    if (end - start > longest_label)
      return "a label of its host name is longer than " + std::to_string(longest_label) + " bytes";
    start = end + 1;
  }
  return {};
}

}  // namespace

std::string check_email(const std::string& text) {
  const std::string hint = " (expected name@domain, for example ada@example.org)";
  const std::string quoted = "'" + shown(text) + "'";
  if (!is_utf8(text)) return "the e-mail address " + quoted + " is not valid UTF-8; check the terminal's character set";
  if (text.size() > longest_email)
    return "the e-mail address " + quoted + " is longer than " + std::to_string(longest_email) + " bytes" + hint;
  if (has_blank_or_control(text)) return quoted + " holds a space or a control character" + hint;
  const std::size_t at = text.find('@');
  // Exactly one '@' with text on both sides is required: "@example.org", "ada@" and "a@b@c" fail.
  // The part before it gets no further check of its characters.
  if (at == std::string::npos || at == 0 || at + 1 == text.size() || text.find('@', at + 1) != std::string::npos)
    return quoted + " is not an e-mail address" + hint;
  std::string problem = check_host(text.substr(at + 1));
  if (!problem.empty()) return quoted + " is not an e-mail address: " + problem + hint;
  return {};
}

std::string check_store_url(const std::string& text) {
  const std::string hint = " (expected a store URL such as https://store.example.org or store.example.org:8443)";
  const std::string quoted = "'" + shown(text) + "'";
  if (text.empty()) return "the store URL is empty" + hint;
  if (!is_utf8(text)) return "the store URL " + quoted + " is not valid UTF-8; check the terminal's character set";
  if (text.size() > longest_store_url)
    return "the store URL " + quoted + " is longer than " + std::to_string(longest_store_url) + " bytes" + hint;
  if (has_blank_or_control(text) || text.find('"') != std::string::npos)
    return quoted + " holds a space, a quote or a control character" + hint;
  std::string rest = text;
  const std::size_t scheme_end = text.find("://");
  if (scheme_end != std::string::npos) {
    std::string scheme = text.substr(0, scheme_end);
    // Only the copy is lowered, so "HTTPS" is accepted and a refused scheme is shown as typed. The
    // cast keeps tolower defined for bytes above 0x7f.
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "https" && scheme != "http")
      return quoted + " has the scheme '" + shown(text.substr(0, scheme_end)) + "'; use https" + hint;
    rest = text.substr(scheme_end + 3);
  }
  std::string authority = rest.substr(0, rest.find_first_of("/?#"));
  // A missing character gives npos, the largest value: "host?x" compares 4 with npos and is
  // refused, while "host/a?b" compares 6 with 4 and passes.
  if (rest.find_first_of("?#") < rest.find('/')) return quoted + " has a '?' or '#' before its path" + hint;
  if (authority.find('@') != std::string::npos) return quoted + " carries user information" + hint;
  std::string host = authority, port;
  const std::size_t colon = authority.rfind(':');
  // A ']' after the last colon means the colon belongs to a bracketed address, not to a port.
  // "[::1]" therefore stays whole and check_host refuses its bracket.
  if (colon != std::string::npos && authority.find(']', colon) == std::string::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
    // Length and digits are tested before stoul, which would throw on text such as "abc". "70000"
    // gets past both and fails the range.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
        std::stoul(port) == 0 || std::stoul(port) > 65535)
      return quoted + " has the port '" + shown(port) + "'; a port is a number from 1 to 65535" + hint;
  }
  std::string problem = check_host(host);
  if (!problem.empty()) return quoted + " is not a store URL: " + problem + hint;
  return {};
}

std::string check_milliseconds(const std::string& text, long largest) {
  const std::size_t digits = std::to_string(largest).size();
  // The length limit comes before stol to keep the number small. For 2147483647 it is 10 digits,
  // so "00000000005" is refused although its value is 5.
  if (!text.empty() && text.size() <= digits && text.find_first_not_of("0123456789") == std::string::npos &&
      std::stol(text) <= largest)
    return {};
  return "'" + shown(text) + "' is not a whole number of milliseconds from 0 to " + std::to_string(largest);
}

CLI::Validator email_address() { return CLI::Validator(check_email, "EMAIL", "e-mail address"); }

CLI::Validator store_url() { return CLI::Validator(check_store_url, "URL", "store URL"); }

CLI::Validator milliseconds(long largest) {
  // The limit is captured by value because the validator outlives this call.
  return CLI::Validator([largest](const std::string& text) { return check_milliseconds(text, largest); }, "MS",
                        "milliseconds");
}

}  // namespace zrnctl
