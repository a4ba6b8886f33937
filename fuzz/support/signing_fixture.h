// A throwaway signer for the fuzz targets: a root CA that the process trusts (SSL_CERT_FILE)
// and a certificate with the expected subject under it, whose key signs tokens the way the
// service does. Made on first use; call it before the module's first verification, since
// the module loads its trusted roots once per process.
#pragma once

#include <memory>
#include <string>

typedef struct evp_pkey_st EVP_PKEY;

namespace zrn_fuzz {

class signing_fixture {
 public:
  static const signing_fixture& instance();

  // The signing certificate, PEM.
  const std::string& certificate_pem() const { return certificate_pem_; }
  // "<header_segment>.<base64url(signature)>" over header_segment + "." + the standard
  // Base64 of body without its "=" padding, RSA with SHA-256: a token that verifies.
  std::string sign(const std::string& header_segment, const std::string& body) const;

 private:
  signing_fixture();
  std::string certificate_pem_;
  std::shared_ptr<EVP_PKEY> key_;
};

}  // namespace zrn_fuzz
