// Keys and certificates of the throwaway PKI, made with OpenSSL at run time.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

#include "tools/local_service/local_service.h"

namespace hlv::local_service::detail {

struct issued_certificate {
  std::shared_ptr<EVP_PKEY> key;
  std::shared_ptr<X509> certificate;
  std::string certificate_pem;
  std::string key_pem;
};

// The roots and TLS certificates every service of this process shares.
struct process_authorities {
  issued_certificate trusted_root;
  issued_certificate untrusted_root;
  issued_certificate tls_under_trusted_root;    // 127.0.0.1 and localhost
  issued_certificate tls_under_untrusted_root;  // the same names, from the root nobody trusts
  // Under the trusted root, for other names (tls_certificate of local_service.h).
  issued_certificate tls_for_wrong_name;
  issued_certificate tls_for_wrong_name_common_name_address;
  issued_certificate tls_for_wrong_name_common_name_localhost;
  issued_certificate tls_for_common_name_only;
  issued_certificate tls_for_address_common_name_only;
  issued_certificate tls_with_partial_wildcard;
  pki files;
};
const process_authorities& authorities();

// An RSA key and a certificate for signing answers, as the options ask.
issued_certificate make_signing_identity(const signing_identity_options& options);
// A signing identity from a PEM private key, publishing `published_text` as its certificate.
issued_certificate imported_signing_identity(const std::string& private_key_pem, const std::string& published_text);

}  // namespace hlv::local_service::detail
