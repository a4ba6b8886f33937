// Certificates and signed tokens made at run time for the validation tests: a trusted root
// (SSL_CERT_FILE points at it from the first use of test_pki on), a root nobody trusts, and
// signing certificates under either, each with its own key.
#pragma once

#include <openssl/evp.h>

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace validation_test {

using key_ptr = std::shared_ptr<EVP_PKEY>;

struct certificate_options {
  // Subject attributes in order, as (short name, UTF-8 value): "CN", "OU", "O", "emailAddress".
  std::vector<std::pair<std::string, std::string>> subject = {{"CN", "Halvane, Inc."}};
  bool expired = false;
  bool self_signed = false;
  bool under_untrusted_root = false;
  std::size_t padding = 0;  // bytes of a comment extension, to make the DER larger
};

struct signing_identity {
  std::string certificate_pem;
  key_ptr key;
  // SHA-256 signature of `data` with the identity's key.
  std::string sign(const std::string& data) const;
};

class test_pki {
 public:
  // Made at the first call; sets SSL_CERT_FILE to the trusted root and unsets SSL_CERT_DIR.
  static test_pki& instance();

  signing_identity make_identity(const certificate_options& options = {}) const;
  // The same identity for every call: the valid baseline.
  const signing_identity& baseline() const { return baseline_; }
  const std::string& folder() const { return folder_; }
  // PEM files of the trusted root and its private key, for the openssl command-line tool.
  std::string trusted_root_file() const { return folder_ + "/trusted-root.pem"; }
  std::string trusted_root_key_file() const { return folder_ + "/trusted-root-key.pem"; }

 private:
  test_pki();

  std::string folder_;
  key_ptr trusted_key_, untrusted_key_;
  std::shared_ptr<X509> trusted_root_, untrusted_root_;
  signing_identity baseline_;
};

// A header segment whose base64url text is also standard Base64 ({"alg":"RS256"}).
inline const std::string token_header = "eyJhbGciOiJSUzI1NiJ9";

// "<header>." + base64url(signature over "<header>." + Base64(body) without "=").
std::string make_token(const signing_identity& signer, const std::string& body,
                       const std::string& header = token_header);

// A PEM public key: decodes, but is no certificate.
std::string public_key_pem(const signing_identity& identity);

}  // namespace validation_test
