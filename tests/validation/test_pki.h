// Certificates and signed tokens made at run time for the validation tests and the fuzz
// targets: a trusted root (SSL_CERT_FILE points at it from the first use of test_pki on), a
// root nobody trusts, intermediate authorities of any shape under either, and signing
// certificates under any of them, each with its own key. Every certificate carries the key
// identifiers a conforming authority writes. Beside the trusted root, the trust store holds
// a few odd shapes that a real store may hold too (trusted_odd_shapes).
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace validation_test {

using key_ptr = std::shared_ptr<EVP_PKEY>;

struct signing_identity {
  std::string certificate_pem;
  key_ptr key;
  std::shared_ptr<X509> certificate;
  // SHA-256 signature of `data` with the identity's key.
  std::string sign(const std::string& data) const;
};

// The digest a certificate is signed with (MD5 needs an RSA issuer: no ECDSA form of it exists).
enum class signature_digest { sha256, sha1, md5 };

// An RSA key of this many bits (an EC P-256 key is what every identity has unless told).
key_ptr rsa_key(int bits);

struct certificate_options {
  // Subject attributes in order, as (short name, UTF-8 value): "CN", "OU", "O", "emailAddress".
  std::vector<std::pair<std::string, std::string>> subject = {{"CN", "Halvane, Inc."}};
  bool expired = false;
  long valid_for_seconds = 30L * 86400;  // notAfter, from now (unless expired)
  bool self_signed = false;
  bool under_untrusted_root = false;
  // An authority from make_authority that issues the certificate in place of a root.
  const signing_identity* issuer = nullptr;
  std::size_t padding = 0;  // bytes of a comment extension, to make the DER larger
  key_ptr key;              // the key to certify; none: a new P-256 one
};

// An intermediate authority: a certificate that issues others.
struct authority_options {
  std::string common_name = "Validation Test Intermediate";
  bool is_ca = true;                // basic constraints CA:TRUE, else CA:FALSE
  bool basic_constraints = true;    // none at all when false
  bool certificate_signing = true;  // key usage keyCertSign and cRLSign, else digitalSignature
  int path_length = -1;             // the basic constraints' pathlen; none when negative
  bool expired = false;
  long valid_for_seconds = 30L * 86400;  // notAfter, from now (unless expired)
  bool under_untrusted_root = false;
  const signing_identity* issuer = nullptr;  // another authority in place of a root
  key_ptr key;                               // the key to certify; none: a new one
  signature_digest digest = signature_digest::sha256;  // of the issuer's signature on it
};

// Certificates in the trust store beside the trusted root, made with it before any check of
// the process can load the store.
struct trusted_odd_shapes {
  // Issued by the trusted root with keyUsage keyCertSign but no basic constraints: not a CA.
  signing_identity intermediate_without_ca;
  // Self-signed with keyUsage keyCertSign but no basic constraints: an anchor that is no CA.
  signing_identity anchor_without_ca;
  // Self-signed CA in the form of older public roots: no key identifiers, no key usage,
  // basic constraints not marked critical.
  signing_identity old_style_root;
  // A proper CA issued by the root nobody trusts: the store holds it, but no path from it
  // reaches a trusted root.
  signing_identity intermediate_of_untrusted_root;
  // Roots whose key is too weak to sign anything (RSA-1024), and whose own signature, which
  // proves nothing, is SHA-1.
  signing_identity root_with_weak_key;
  signing_identity root_signed_with_sha1;
};

class test_pki {
 public:
  // Made at the first call; sets SSL_CERT_FILE to the trust store and unsets SSL_CERT_DIR.
  static test_pki& instance();

  signing_identity make_identity(const certificate_options& options = {}) const;
  signing_identity make_authority(const authority_options& options = {}) const;
  // The same identity for every call: the valid baseline.
  const signing_identity& baseline() const { return baseline_; }
  const signing_identity& trusted_root() const { return trusted_root_; }
  const trusted_odd_shapes& odd_shapes() const { return odd_shapes_; }
  const std::string& folder() const { return folder_; }
  // The trust store that SSL_CERT_FILE names: the trusted root and the odd shapes.
  std::string trust_store_file() const { return folder_ + "/trust-store.pem"; }
  // PEM files of the trusted root alone and of its private key, for the openssl tool.
  std::string trusted_root_file() const { return folder_ + "/trusted-root.pem"; }
  std::string trusted_root_key_file() const { return folder_ + "/trusted-root-key.pem"; }
  // Trusts the roots of this PEM file beside the trust store (through a bundle of both that
  // SSL_CERT_FILE then names), for a process that also speaks TLS to a peer with a PKI of
  // its own. Call it before the first verification.
  void trust_also(const std::string& roots_file) const;

 private:
  test_pki();

  std::string folder_;
  signing_identity trusted_root_, untrusted_root_;
  trusted_odd_shapes odd_shapes_;
  signing_identity baseline_;
};

// A header segment whose base64url text is also standard Base64 ({"alg":"RS256"}).
inline const std::string token_header = "eyJhbGciOiJSUzI1NiJ9";

// "<header>." + base64url(signature over "<header>." + Base64(body) without "=").
std::string make_token(const signing_identity& signer, const std::string& body,
                       const std::string& header = token_header);

// A PEM public key: decodes, but is no certificate.
std::string public_key_pem(const signing_identity& identity);
// The DER SubjectPublicKeyInfo of the identity's key.
std::string public_key_info(const signing_identity& identity);
// The identity's private key, PEM.
std::string private_key_pem(const signing_identity& identity);

}  // namespace validation_test
