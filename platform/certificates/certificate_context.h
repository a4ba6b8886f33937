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

 private:
  X509* certificate_;
  std::string display_name_;  // read once: the certificate never changes
};

}  // namespace hlv::certificates
