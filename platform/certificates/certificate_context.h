// The parsed form behind a certificate handle; internal to the certificate functions.
#pragma once

#include <openssl/x509.h>

#include <string>

#include "src/outside/certificate_functions.h"

namespace hlv::certificates {

class certificate_context {
 public:
  // Takes ownership of `certificate`.
  explicit certificate_context(X509* certificate);
  ~certificate_context();
  certificate_context(const certificate_context&) = delete;
  certificate_context& operator=(const certificate_context&) = delete;

  X509* native() const { return certificate_; }
  const std::string& display_name() const { return display_name_; }
  const std::string& public_key_info() const { return public_key_info_; }

 private:
  X509* certificate_;
  // Read once: the certificate never changes.
  std::string display_name_;
  std::string public_key_info_;  // DER; empty when OpenSSL cannot encode it
};

}  // namespace hlv::certificates
