/*
 * Makes the keys, certificates and signed tokens of the validation tests with OpenSSL. Roots,
 * authorities and identities each fill a certificate_spec, make_certificate() turns it into a
 * signed certificate, and identity_of() joins that with its key and PEM text. The single test_pki
 * instance makes its roots first, then the unusual authorities, writes the trust store, points
 * SSL_CERT_FILE at it and makes the baseline identity last. That variable holds for the whole
 * process, so code that loads the default roots has to run after the first instance() call.
 */
#include "tests/validation/test_pki.h"

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "tests/support/temporary_folder.h"

namespace validation_test {
namespace {

// Throws, so that a set-up step that fails stops the test there and isn't mistaken later for a
// validation result.
void require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test PKI: ") + what);
}

// The returned pointer owns the key and frees it with its last copy; certificate_spec only borrows
// the raw pointer.
key_ptr new_key() {
  // P-256 keys are made in microseconds; the checks do not depend on the key type.
  EVP_PKEY* key = EVP_EC_gen("P-256");
  require(key != nullptr, "key generation");
  return key_ptr(key, EVP_PKEY_free);
}

// The value is in OpenSSL's configuration syntax, such as "critical,CA:TRUE". The context names
// the certificate and its issuer because some values are computed from them: "hash" needs the
// public key to be set already. X509_add_ext stores a copy, so the extension made here has to be
// freed, and -1 appends it at the end.
void add_extension(X509* certificate, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
  require(extension != nullptr, "extension");
  X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
}

// The hash of the issuer's key, as "keyid" takes it from an issuer's "hash" subject key
// identifier; made here so that an issuer of the older form, without one, is named alike.
void add_authority_key_identifier(X509* certificate, X509* issuer) {
  // Room for the longest digest OpenSSL has; SHA-1 fills 20 bytes of it, and length says so.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  require(X509_pubkey_digest(issuer, EVP_sha1(), digest, &length) == 1, "issuer key digest");
  std::unique_ptr<AUTHORITY_KEYID, decltype(&AUTHORITY_KEYID_free)> identifier(AUTHORITY_KEYID_new(),
                                                                               AUTHORITY_KEYID_free);
  // Belongs to the identifier from here on and is freed with it, also when a step below throws.
  identifier->keyid = ASN1_OCTET_STRING_new();
  // The order matters: the octet string is tested for null before it is filled, and filled before
  // the identifier is encoded into the certificate. The 0 marks the extension as not critical.
  require(identifier->keyid != nullptr &&
              ASN1_OCTET_STRING_set(identifier->keyid, digest, static_cast<int>(length)) == 1 &&
              X509_add1_ext_i2d(certificate, NID_authority_key_identifier, identifier.get(), 0,
                                X509V3_ADD_DEFAULT) == 1,
          "authority key identifier");
}

// The pointers are borrowed, so the key and the issuer have to live until make_certificate()
// returns. Issuer and issuer_key belong together: with only one of them set, the issuer name and
// the signing key wouldn't match.
struct certificate_spec {
  std::vector<std::pair<std::string, std::string>> subject;
  EVP_PKEY* key = nullptr;
  X509* issuer = nullptr;  // none: self-signed
  EVP_PKEY* issuer_key = nullptr;
  std::string basic_constraints;  // none when empty
  std::string key_usage;          // none when empty
  bool expired = false;
  long valid_for_seconds = 30L * 86400;  // from now, unless expired
  // Length of a filler comment that makes the certificate larger; 0 adds none.
  std::size_t padding = 0;
  bool key_identifiers = true;  // subject and authority key identifiers, as a conforming CA writes them
  signature_digest digest = signature_digest::sha256;
};

const EVP_MD* digest_of(signature_digest digest) {
  switch (digest) {
    case signature_digest::sha1: return EVP_sha1();
    case signature_digest::md5: return EVP_md5();
    case signature_digest::sha256: break;
  }
  return EVP_sha256();
}

// The steps depend on each other: the subject is filled before it can serve as the issuer name,
// the public key is set before the identifiers hash it, and the signature comes last because it
// covers everything else.
std::shared_ptr<X509> make_certificate(const certificate_spec& spec) {
  // Counts over all certificates of the process, so two certificates of one issuer don't share a
  // serial number.
  static long serial = 1;
  std::shared_ptr<X509> certificate(X509_new(), X509_free);
  X509* x = certificate.get();
  // The field counts from zero: 2 means version 3, the version that allows extensions.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), serial++);
  // An expired certificate ran from 30 days ago until one day ago. A current one began an hour ago
  // and by default ends in 30 days, 2592000 seconds from now.
  X509_gmtime_adj(X509_getm_notBefore(x), spec.expired ? -30L * 86400 : -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), spec.expired ? -86400 : spec.valid_for_seconds);
  X509_NAME* name = X509_get_subject_name(x);
  for (const auto& [field, value] : spec.subject) {
    // With -1 and 0 each attribute is appended as an entry of its own, so the subject keeps the
    // order of the list, and a field may occur twice.
    require(X509_NAME_add_entry_by_txt(name, field.c_str(), MBSTRING_UTF8,
                                       reinterpret_cast<const unsigned char*>(value.data()),
                                       static_cast<int>(value.size()), -1, 0) == 1,
            "subject attribute");
  }
  // Without an issuer the certificate names itself, which together with its own key below makes it
  // self-signed.
  X509_set_issuer_name(x, spec.issuer != nullptr ? X509_get_subject_name(spec.issuer) : name);
  X509_set_pubkey(x, spec.key);
  X509* signer = spec.issuer != nullptr ? spec.issuer : x;
  // The subject identifier comes from the certificate's own key and the authority identifier from
  // the signer's. In a self-signed certificate both are the same hash.
  if (spec.key_identifiers) {
    add_extension(x, signer, NID_subject_key_identifier, "hash");
    add_authority_key_identifier(x, signer);
  }
  if (!spec.basic_constraints.empty()) add_extension(x, signer, NID_basic_constraints, spec.basic_constraints);
  if (!spec.key_usage.empty()) add_extension(x, signer, NID_key_usage, spec.key_usage);
  if (spec.padding > 0) add_extension(x, signer, NID_netscape_comment, std::string(spec.padding, 'p'));
  // X509_sign returns the length of the signature, so success is any value above 0 and not just 1.
  // An extension added after this line would make the signature invalid.
  require(X509_sign(x, spec.issuer_key != nullptr ? spec.issuer_key : spec.key, digest_of(spec.digest)) > 0,
          "certificate signature");
  return certificate;
}

const std::string ca_constraints = "critical,CA:TRUE";
const std::string authority_usage = "critical,keyCertSign,cRLSign";

std::string bio_text(BIO* bio) {
  char* data = nullptr;
  // The data still belongs to the BIO, so it is copied into a string before the caller's BIO is
  // freed.
  const long length = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(length));
}

std::string to_pem(X509* certificate) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  PEM_write_bio_X509(bio.get(), certificate);
  return bio_text(bio.get());
}

signing_identity identity_of(std::shared_ptr<X509> certificate, key_ptr key) {
  signing_identity identity;
  // Has to come before the move below, which leaves the certificate pointer empty.
  identity.certificate_pem = to_pem(certificate.get());
  identity.certificate = std::move(certificate);
  identity.key = std::move(key);
  return identity;
}

// A self-signed certificate of `spec` for `key` (a new P-256 one when none).
signing_identity self_signed(certificate_spec spec, key_ptr key = nullptr) {
  // The spec borrows this key and the identity shares it, so it stays alive while the certificate
  // is made and afterwards.
  if (!key) key = new_key();
  spec.key = key.get();
  return identity_of(make_certificate(spec), key);
}

certificate_spec root_spec(const std::string& common_name) {
  certificate_spec spec;
  spec.subject = {{"CN", common_name}};
  spec.basic_constraints = ca_constraints;
  spec.key_usage = authority_usage;
  return spec;
}

std::string base64(const std::string& bytes) {
  // Four characters for each started group of three bytes, plus one for the zero that
  // EVP_EncodeBlock writes at the end. Four bytes need 4 * 2 + 1 = 9; the call returns 8, and the
  // resize drops the zero.
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                     reinterpret_cast<const unsigned char*>(bytes.data()),
                                     static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(length));
  return text;
}

}  // namespace

key_ptr rsa_key(int bits) {
  EVP_PKEY* key = EVP_RSA_gen(static_cast<unsigned>(bits));
  require(key != nullptr, "RSA key generation");
  return key_ptr(key, EVP_PKEY_free);
}

std::string signing_identity::sign(const std::string& data) const {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  require(EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1, "sign init");
  // The first call has no buffer and only asks for the largest possible size. The second one signs
  // and sets the real length, which can be smaller, as ECDSA signatures vary in size. Without the
  // final resize the signature could end in stray zero bytes.
  std::size_t length = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  require(EVP_DigestSign(context.get(), nullptr, &length, bytes, data.size()) == 1, "sign size");
  std::string signature(length, '\0');
  require(EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, bytes,
                         data.size()) == 1,
          "sign");
  signature.resize(length);
  return signature;
}

test_pki& test_pki::instance() {
  // The first call builds the whole PKI, files and environment included; later calls return the
  // same object.
  static test_pki* pki = new test_pki;
  return *pki;
}

test_pki::test_pki() {
  // The instance is never destroyed (callers may use it during exit); its files go at exit.
  static const hlv::testing::temporary_folder folder("validation-pki");
  folder_ = folder.path();

  // Both roots have to exist before make_authority() and make_identity() are called, because those
  // sign with them.
  trusted_root_ = self_signed(root_spec("Validation Test Root"));
  untrusted_root_ = self_signed(root_spec("Validation Untrusted Root"));
  authority_options without_ca;
  without_ca.common_name = "Trusted Intermediate Without CA";
  without_ca.basic_constraints = false;
  odd_shapes_.intermediate_without_ca = make_authority(without_ca);
  certificate_spec anchor = root_spec("Trusted Anchor Without CA");
  // An empty text means that the extension is left out altogether, which differs from an authority
  // that says CA:FALSE.
  anchor.basic_constraints.clear();
  odd_shapes_.anchor_without_ca = self_signed(anchor);
  certificate_spec old_style = root_spec("Old Style Root");
  // The constraint isn't critical here, and key usage and key identifiers are missing.
  old_style.basic_constraints = "CA:TRUE";
  old_style.key_usage.clear();
  old_style.key_identifiers = false;
  odd_shapes_.old_style_root = self_signed(old_style);
  odd_shapes_.root_with_weak_key = self_signed(root_spec("RSA-1024 Root"), rsa_key(1024));
  certificate_spec sha1_signed = root_spec("SHA-1 Self-Signed Root");
  sha1_signed.digest = signature_digest::sha1;
  odd_shapes_.root_signed_with_sha1 = self_signed(sha1_signed);
  authority_options of_untrusted_root;
  of_untrusted_root.common_name = "Trusted Intermediate Of An Untrusted Root";
  // The intermediate goes into the trust store below but its root doesn't, so its chain can't be
  // completed up to a trusted root.
  of_untrusted_root.under_untrusted_root = true;
  odd_shapes_.intermediate_of_untrusted_root = make_authority(of_untrusted_root);

  // Holds the ordinary root alone, while the trust store below also has the unusual authorities.
  // Both streams are temporaries, closed at the end of their statement, so the files are complete
  // before anything reads them.
  std::ofstream(trusted_root_file()) << trusted_root_.certificate_pem;
  std::ofstream(trust_store_file()) << trusted_root_.certificate_pem
                                    << odd_shapes_.intermediate_without_ca.certificate_pem
                                    << odd_shapes_.anchor_without_ca.certificate_pem
                                    << odd_shapes_.old_style_root.certificate_pem
                                    << odd_shapes_.intermediate_of_untrusted_root.certificate_pem
                                    << odd_shapes_.root_with_weak_key.certificate_pem
                                    << odd_shapes_.root_signed_with_sha1.certificate_pem;
  {
    // The block closes the key file on leaving, which writes out what is still buffered. If the
    // file can't be opened, the pointer is null, fclose isn't called, and require() reports it.
    std::unique_ptr<FILE, decltype(&fclose)> key_file(fopen(trusted_root_key_file().c_str(), "w"), fclose);
    require(key_file && PEM_write_PrivateKey(key_file.get(), trusted_root_.key.get(), nullptr, nullptr, 0, nullptr,
                                             nullptr) == 1,
            "root key file");
  }
  setenv("SSL_CERT_FILE", trust_store_file().c_str(), 1);
  // A directory set in the environment the tests were started from could add roots of its own.
  unsetenv("SSL_CERT_DIR");

  baseline_ = make_identity();
}

signing_identity test_pki::make_identity(const certificate_options& options) const {
  // A key given in the options is shared and not copied, so several certificates can be made for
  // one key.
  key_ptr key = options.key ? options.key : new_key();
  certificate_spec spec;
  spec.subject = options.subject;
  spec.key = key.get();
  // An explicit issuer comes first, even when self_signed is set as well. With self_signed alone
  // both issuer fields stay null, and make_certificate() then signs with the identity's own key.
  if (options.issuer != nullptr) {
    spec.issuer = options.issuer->certificate.get();
    spec.issuer_key = options.issuer->key.get();
  } else if (!options.self_signed) {
    const signing_identity& root = options.under_untrusted_root ? untrusted_root_ : trusted_root_;
    spec.issuer = root.certificate.get();
    spec.issuer_key = root.key.get();
  }
  spec.expired = options.expired;
  spec.valid_for_seconds = options.valid_for_seconds;
  spec.padding = options.padding;
  // Basic constraints and key usage were left empty, so an identity's certificate has neither
  // extension.
  return identity_of(make_certificate(spec), key);
}

signing_identity test_pki::make_authority(const authority_options& options) const {
  key_ptr key = options.key ? options.key : new_key();
  certificate_spec spec;
  spec.subject = {{"CN", options.common_name}};
  spec.key = key.get();
  // An explicit issuer wins over under_untrusted_root, and the trusted root is the fallback. There
  // is no self-signed case here; roots come from self_signed().
  const signing_identity& issuer = options.issuer != nullptr ? *options.issuer
                                   : options.under_untrusted_root ? untrusted_root_
                                                                  : trusted_root_;
  spec.issuer = issuer.certificate.get();
  spec.issuer_key = issuer.key.get();
  // Three forms are possible: no extension, CA:FALSE, or CA:TRUE with an optional length. A
  // path_length of 0 gives "critical,CA:TRUE,pathlen:0", while a negative one sets no limit.
  if (options.basic_constraints) {
    spec.basic_constraints = options.is_ca ? ca_constraints : "critical,CA:FALSE";
    if (options.is_ca && options.path_length >= 0)
      spec.basic_constraints += ",pathlen:" + std::to_string(options.path_length);
  }
  spec.key_usage = options.certificate_signing ? authority_usage : "critical,digitalSignature";
  spec.expired = options.expired;
  spec.valid_for_seconds = options.valid_for_seconds;
  spec.digest = options.digest;
  return identity_of(make_certificate(spec), key);
}

// Joins the instance's own trust store with the given file and makes the bundle the process's root
// file. Each call starts again from the own store, so roots added by an earlier call are dropped.
// The bundle is complete on disk once the function returns and its stream closes.
void test_pki::trust_also(const std::string& roots_file) const {
  std::ifstream own(trust_store_file()), other(roots_file);
  require(own.good() && other.good(), "roots to trust");
  const std::string bundle = folder_ + "/trusted-bundle.pem";
  std::ofstream out(bundle);
  // Inserting a stream buffer that yields no characters sets the fail bit, so an empty roots file
  // is also caught by the check below.
  out << own.rdbuf() << other.rdbuf();
  require(out.good(), "trust bundle");
  setenv("SSL_CERT_FILE", bundle.c_str(), 1);
}

// Signs header, dot and Base64 body, but returns only header, dot and signature. For the body
// "abcd" the signed text ends in ".YWJjZA", and the checker has to rebuild it from the body it
// received.
std::string make_token(const signing_identity& signer, const std::string& body, const std::string& header) {
  std::string body64 = base64(body);
  // Only the padding goes; "+" and "/" stay in the signed body, unlike in the signature below. For
  // an empty body find_last_not_of returns npos, adding 1 makes it 0, and nothing is erased.
  body64.erase(body64.find_last_not_of('=') + 1);
  std::string signature = base64(signer.sign(header + "." + body64));
  signature.erase(signature.find_last_not_of('=') + 1);
  // Turns the signature into the URL-safe alphabet. This happens after signing, so it changes only
  // how the signature is written.
  for (char& c : signature) c = c == '+' ? '-' : c == '/' ? '_' : c;
  return header + "." + signature;
}

std::string public_key_pem(const signing_identity& identity) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  PEM_write_bio_PUBKEY(bio.get(), identity.key.get());
  return bio_text(bio.get());
}

std::string public_key_info(const signing_identity& identity) {
  unsigned char* der = nullptr;
  // With a null pointer passed in, i2d_PUBKEY allocates the buffer itself. The bytes are therefore
  // copied first and the buffer is then returned through OPENSSL_free.
  const int length = i2d_PUBKEY(identity.key.get(), &der);
  require(length > 0, "public key DER");
  std::string bytes(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
  OPENSSL_free(der);
  return bytes;
}

std::string private_key_pem(const signing_identity& identity) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  // No cipher and no passphrase are given, so the key text isn't encrypted.
  require(PEM_write_bio_PrivateKey(bio.get(), identity.key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "private key PEM");
  return bio_text(bio.get());
}

}  // namespace validation_test
