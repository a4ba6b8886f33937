/*
 * Builds a two-level RSA certificate chain in memory and signs detached tokens with the lower key.
 * The constructor makes a self-signed root, issues the signer's certificate under it, and writes
 * the root's PEM to disk before pointing SSL_CERT_FILE there. Only the signer's PEM and private
 * key stay in the object, and sign() uses that key for each token. A failed check() throws
 * std::runtime_error, so a broken setup surfaces as an exception.
 */
#include "fuzz/support/signing_fixture.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

namespace zrn_fuzz {
namespace {

// Wraps an OpenSSL free function as a stateless deleter type, so the unique_ptr aliases below
// release their object on every exit, including a throw from check().
template <typename T, void (*F)(T*)>
struct deleter {
  void operator()(T* p) const { F(p); }
};
using key_ptr = std::unique_ptr<EVP_PKEY, deleter<EVP_PKEY, EVP_PKEY_free>>;
using cert_ptr = std::unique_ptr<X509, deleter<X509, X509_free>>;
using bio_ptr = std::unique_ptr<BIO, deleter<BIO, BIO_free_all>>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("signing fixture: ") + what);
}

key_ptr new_key() {
  key_ptr key(EVP_RSA_gen(2048));
  check(key != nullptr, "key generation");
  return key;
}

// A null issuer makes a self-signed root: it names itself as issuer, gets CA:TRUE and is signed
// with its own key. Otherwise the result is a leaf that may only make digital signatures, signed
// with issuer_key.
cert_ptr new_certificate(const char* common_name, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key, long serial) {
  cert_ptr cert(X509_new());
  check(cert != nullptr, "certificate");
  // The field counts from zero, so 2 means X.509 v3, the version that allows the extensions added
  // below.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -86400);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400L * 365);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  // The name belongs to the certificate and is edited in place; this must precede setting the
  // issuer, because a root copies this same name.
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
  X509V3_CTX ctx;
  X509V3_set_ctx(&ctx, issuer ? issuer : cert.get(), cert.get(), nullptr, nullptr, 0);
  const char* constraints = issuer ? "critical,CA:FALSE" : "critical,CA:TRUE";
  const char* usage = issuer ? "critical,digitalSignature" : "critical,keyCertSign,cRLSign";
  for (auto [nid, value] : {std::pair{NID_basic_constraints, constraints}, std::pair{NID_key_usage, usage}}) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(ext != nullptr, "extension");
    // The certificate stores its own copy, so the extension is still freed here.
    X509_add_ext(cert.get(), ext, -1);
    X509_EXTENSION_free(ext);
  }
  // Signing comes last because the signature covers every field set above; success returns the
  // signature's size, hence the test for > 0.
  check(X509_sign(cert.get(), issuer_key ? issuer_key : key, EVP_sha256()) > 0, "certificate signature");
  return cert;
}

std::string to_pem(X509* cert) {
  bio_ptr bio(BIO_new(BIO_s_mem()));
  check(PEM_write_bio_X509(bio.get(), cert) == 1, "PEM");
  char* data = nullptr;
  // The bytes belong to the BIO and carry no terminator, so they are copied by length before it is
  // freed.
  long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(length));
}

std::string base64(const std::string& bytes) {
  // One extra byte holds the NUL that EVP_EncodeBlock writes: 4 input bytes need 8 characters, so
  // 9 are reserved and the resize leaves 8.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// The root goes to a file of a fresh temporary folder, which the process then trusts alone.
void trust_root(X509* root) {
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/zrn-fuzz-XXXXXX";
  // mkdtemp replaces the X's inside the string itself, so folder holds the real name afterwards.
  check(mkdtemp(folder.data()) != nullptr, "temporary folder");
  std::string file = folder + "/root.pem";
  std::FILE* out = std::fopen(file.c_str(), "w");
  check(out != nullptr, "root file");
  std::string pem = to_pem(root);
  std::fwrite(pem.data(), 1, pem.size(), out);
  std::fclose(out);
  setenv("SSL_CERT_FILE", file.c_str(), 1);
  unsetenv("SSL_CERT_DIR");
}

}  // namespace

const signing_fixture& signing_fixture::instance() {
  static const signing_fixture fixture;
  return fixture;
}

signing_fixture::signing_fixture() {
  key_ptr root_key = new_key();
  cert_ptr root = new_certificate("Fuzz Root", root_key.get(), nullptr, nullptr, 1);
  key_ptr signer_key = new_key();
  cert_ptr signer = new_certificate(ZRN_EXPECTED_SIGNER_SUBJECT, signer_key.get(), root.get(), root_key.get(), 2);
  trust_root(root.get());
  certificate_pem_ = to_pem(signer.get());
  // Ownership moves to the shared_ptr, which needs the free function spelled out because the
  // header only forward-declares the key type.
  key_ = std::shared_ptr<EVP_PKEY>(signer_key.release(), EVP_PKEY_free);
}

std::string signing_fixture::sign(const std::string& header_segment, const std::string& body) const {
  std::string body64 = base64(body);
  while (!body64.empty() && body64.back() == '=') body64.pop_back();
  std::string input = header_segment + "." + body64;

  std::unique_ptr<EVP_MD_CTX, deleter<EVP_MD_CTX, EVP_MD_CTX_free>> ctx(EVP_MD_CTX_new());
  std::size_t length = 0;
  // The null output buffer asks only for the maximum signature size; the second call signs and
  // sets the actual length.
  check(EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key_.get()) == 1 &&
            EVP_DigestSign(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(input.data()),
                           input.size()) == 1,
        "sign init");
  std::string signature(length, '\0');
  check(EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(input.data()), input.size()) == 1,
        "sign");
  signature.resize(length);

  std::string segment = base64(signature);
  // Only the signature switches to the URL-safe alphabet; the signed body keeps "+" and "/". A
  // 256-byte signature encodes to 344 characters, 342 once its padding is gone.
  for (char& c : segment) c = c == '+' ? '-' : c == '/' ? '_' : c;
  while (!segment.empty() && segment.back() == '=') segment.pop_back();
  return header_segment + "." + segment;
}

}  // namespace zrn_fuzz
