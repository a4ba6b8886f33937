#include "tools/local_service/certificate_authority.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace hlv::local_service::detail {
namespace {

constexpr long one_hour = 3600;
constexpr long one_day = 24 * one_hour;

[[noreturn]] void fail(const char* what) {
  char reason[256] = {};
  ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
  throw std::runtime_error(std::string("local service PKI: ") + what + ": " + reason);
}

template <typename T>
T* checked(T* pointer, const char* what) {
  if (pointer == nullptr) fail(what);
  return pointer;
}

void check(int status, const char* what) {
  if (status <= 0) fail(what);
}

std::shared_ptr<EVP_PKEY> own(EVP_PKEY* key) { return {checked(key, "key generation"), EVP_PKEY_free}; }

// Roots and TLS certificates use EC keys, which are made at once; answers are signed with
// RSA, as the module's tokens say ("RS256").
std::shared_ptr<EVP_PKEY> make_ec_key() { return own(EVP_EC_gen("P-256")); }
std::shared_ptr<EVP_PKEY> make_rsa_key() { return own(EVP_RSA_gen(2048)); }

std::string bio_text(BIO* bio) {
  char* data = nullptr;
  long length = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(length));
}

std::string certificate_pem(X509* certificate) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(checked(BIO_new(BIO_s_mem()), "BIO"), BIO_free);
  check(PEM_write_bio_X509(bio.get(), certificate), "PEM of certificate");
  return bio_text(bio.get());
}

std::string key_pem(EVP_PKEY* key) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(checked(BIO_new(BIO_s_mem()), "BIO"), BIO_free);
  check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr), "PEM of key");
  return bio_text(bio.get());
}

void add_extension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = checked(X509V3_EXT_conf_nid(nullptr, &context, nid, value), "extension");
  int added = X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
  check(added, "adding extension");
}

struct certificate_request {
  std::string common_name;
  std::shared_ptr<EVP_PKEY> key;
  const issued_certificate* issuer = nullptr;  // none: self-signed
  bool authority = false;
  bool tls_server = false;
  bool expired = false;
  std::string alternative_names = "IP:127.0.0.1,DNS:localhost";  // of a TLS server; none when empty
};

issued_certificate issue(const certificate_request& request) {
  std::shared_ptr<X509> certificate(checked(X509_new(), "X509_new"), X509_free);
  X509* x = certificate.get();
  check(X509_set_version(x, 2), "version");

  std::uint64_t serial = 0;
  check(RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial), "serial");
  check(ASN1_INTEGER_set_uint64(X509_get_serialNumber(x), serial >> 1), "serial");

  long not_before = request.expired ? -2 * one_day : -one_hour;
  long not_after = request.expired ? -one_day : 30 * one_day;
  checked(X509_gmtime_adj(X509_getm_notBefore(x), not_before), "notBefore");
  checked(X509_gmtime_adj(X509_getm_notAfter(x), not_after), "notAfter");

  X509_NAME* subject = X509_get_subject_name(x);
  check(X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(request.common_name.c_str()), -1, -1, 0),
        "subject");
  check(X509_set_pubkey(x, request.key.get()), "public key");

  X509* issuer_certificate = request.issuer ? request.issuer->certificate.get() : x;
  EVP_PKEY* issuer_key = request.issuer ? request.issuer->key.get() : request.key.get();
  check(X509_set_issuer_name(x, X509_get_subject_name(issuer_certificate)), "issuer");

  add_extension(x, issuer_certificate, NID_subject_key_identifier, "hash");
  add_extension(x, issuer_certificate, NID_authority_key_identifier, "keyid:always");
  if (request.authority) {
    add_extension(x, issuer_certificate, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(x, issuer_certificate, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_extension(x, issuer_certificate, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(x, issuer_certificate, NID_key_usage, "critical,digitalSignature");
  }
  if (request.tls_server) {
    add_extension(x, issuer_certificate, NID_ext_key_usage, "serverAuth");
    if (!request.alternative_names.empty())
      add_extension(x, issuer_certificate, NID_subject_alt_name, request.alternative_names.c_str());
  }
  check(X509_sign(x, issuer_key, EVP_sha256()), "signing certificate");

  return {request.key, certificate, certificate_pem(x), key_pem(request.key.get())};
}

std::string make_folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "hlv-local-service-XXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("local service PKI: cannot make " + pattern);
  return buffer.data();
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("local service PKI: cannot write " + path);
}

// Owns the process's PKI files and removes them when the process ends.
struct authorities_with_files : process_authorities {
  authorities_with_files() {
    trusted_root = issue({"Halvane Local Test Root", make_ec_key(), nullptr, true, false, false});
    untrusted_root = issue({"Halvane Untrusted Test Root", make_ec_key(), nullptr, true, false, false});
    tls_under_trusted_root = issue({"127.0.0.1", make_ec_key(), &trusted_root, false, true, false});
    tls_under_untrusted_root = issue({"127.0.0.1", make_ec_key(), &untrusted_root, false, true, false});
    tls_for_wrong_name =
        issue({"wrong.example", make_ec_key(), &trusted_root, false, true, false, "DNS:wrong.example"});
    tls_for_wrong_name_common_name_address =
        issue({"127.0.0.1", make_ec_key(), &trusted_root, false, true, false, "DNS:wrong.example"});
    tls_for_wrong_name_common_name_localhost =
        issue({"localhost", make_ec_key(), &trusted_root, false, true, false, "DNS:wrong.example"});
    tls_for_common_name_only = issue({"localhost", make_ec_key(), &trusted_root, false, true, false, ""});
    tls_for_address_common_name_only = issue({"127.0.0.1", make_ec_key(), &trusted_root, false, true, false, ""});
    tls_with_partial_wildcard = issue({"exact.bar.localhost", make_ec_key(), &trusted_root, false, true, false,
                                       "DNS:f*.bar.localhost,DNS:exact.bar.localhost"});
    files.folder = make_folder();
    files.trusted_root_file = files.folder + "/trusted-root.pem";
    files.untrusted_root_file = files.folder + "/untrusted-root.pem";
    write_file(files.trusted_root_file, trusted_root.certificate_pem);
    write_file(files.untrusted_root_file, untrusted_root.certificate_pem);
  }
  ~authorities_with_files() {
    std::error_code ignored;
    std::filesystem::remove_all(files.folder, ignored);
  }
};

}  // namespace

const process_authorities& authorities() {
  static const authorities_with_files made;
  return made;
}

issued_certificate make_signing_identity(const signing_identity_options& options) {
  const process_authorities& roots = authorities();
  const issued_certificate* issuer = nullptr;
  if (!options.self_signed) issuer = options.under_untrusted_root ? &roots.untrusted_root : &roots.trusted_root;
  return issue({options.subject_common_name, make_rsa_key(), issuer, false, false, options.expired});
}

issued_certificate imported_signing_identity(const std::string& private_key_pem, const std::string& published_text) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      checked(BIO_new_mem_buf(private_key_pem.data(), static_cast<int>(private_key_pem.size())), "BIO"), BIO_free);
  std::shared_ptr<EVP_PKEY> key(checked(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), "private key"),
                                EVP_PKEY_free);
  return {key, nullptr, published_text, private_key_pem};
}

}  // namespace hlv::local_service::detail

namespace hlv::local_service {

const pki& process_pki() { return detail::authorities().files; }

void trust_process_pki() {
  setenv("SSL_CERT_FILE", process_pki().trusted_root_file.c_str(), 1);
  unsetenv("SSL_CERT_DIR");
}

}  // namespace hlv::local_service
