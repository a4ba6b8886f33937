#include "src/store/email_domain.h"

#include <cpprest/base_uri.h>

#include "src/base/tracing.h"

namespace ZRNConfigManager {

std::string email_domain(std::string address) {
  ZRN_TRACE(4, config_store_manager, 100, "taking the domain of the e-mail address");
  std::string::size_type separator = address.rfind('@');
  std::string domain = separator == std::string::npos ? address : address.substr(separator + 1);
  ZRN_TRACE(4, config_store_manager, 101, "e-mail domain taken");
  return domain;
}

std::string domain_path_segment(const std::string& domain) {
  // The SDK leaves exactly the unreserved characters as they are; a domain of dots alone
  // would still be a dot-segment, which names another resource, so its dots are encoded too.
  if (domain == ".") return "%2E";
  if (domain == "..") return "%2E%2E";
  return web::uri::encode_data_string(domain);
}

}  // namespace ZRNConfigManager
