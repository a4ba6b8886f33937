// The domain part of an e-mail address, and its form as one segment of a request path.
#pragma once

#include <string>

namespace ZRNConfigManager {

// The text after the last "@"; the whole text when there is none, empty when the address
// ends with "@". UTF-8 in and out; the text is not checked otherwise.
std::string email_domain(std::string address);

// The domain as one path segment that cannot change which resource is asked for: every
// byte outside ALPHA / DIGIT / "-" / "." / "_" / "~" is percent-encoded, and a domain that
// is exactly "." or ".." has its dots encoded so that it is not a dot-segment. Domains of
// letters, digits, "-" and "." come back unchanged.
std::string domain_path_segment(const std::string& domain);

}  // namespace ZRNConfigManager
