#include "src/store/email_domain.h"

#include "src/base/tracing.h"

namespace ZRNConfigManager {

namespace {

bool is_unreserved(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
         byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

void append_percent_encoded(std::string& out, unsigned char byte) {
  static const char hex_digits[] = "0123456789ABCDEF";
  out += '%';
  out += hex_digits[byte >> 4];
  out += hex_digits[byte & 0x0F];
}

}  // namespace

std::string email_domain(std::string address) {
  ZRN_TRACE(4, config_store_manager, 100, "taking the domain of the e-mail address");
  std::string::size_type separator = address.rfind('@');
  std::string domain = separator == std::string::npos ? address : address.substr(separator + 1);
  ZRN_TRACE(4, config_store_manager, 101, "e-mail domain taken");
  return domain;
}

std::string domain_path_segment(const std::string& domain) {
  const bool dot_segment = domain == "." || domain == "..";
  std::string segment;
  segment.reserve(domain.size());
  for (unsigned char byte : domain) {
    if (is_unreserved(byte) && !dot_segment) segment += static_cast<char>(byte);
    else append_percent_encoded(segment, byte);
  }
  return segment;
}

}  // namespace ZRNConfigManager
