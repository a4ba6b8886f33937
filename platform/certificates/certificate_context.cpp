// Parsed certificates and their subject's display name.
#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <utility>

#include "platform/certificates/certificate_context.h"

namespace hlv::certificates {
namespace {

// Every token check presents the same published certificates, so their parsed forms are
// kept. A few entries cover a signer with its intermediates, a key rotation and a second
// environment.
class context_cache {
 public:
  certificate_handle find(const std::string& der) {
    std::lock_guard<std::mutex> hold(mutex_);
    for (const auto& entry : entries_) {
      if (entry.first == der) return entry.second;
    }
    return nullptr;
  }

  // The handle kept for these bytes: `certificate`, or the one another thread kept meanwhile.
  certificate_handle keep(std::string der, certificate_handle certificate) {
    std::lock_guard<std::mutex> hold(mutex_);
    for (const auto& entry : entries_) {
      if (entry.first == der) return entry.second;
    }
    if (entries_.size() == capacity) entries_.pop_front();
    entries_.emplace_back(std::move(der), certificate);
    return certificate;
  }

 private:
  static constexpr std::size_t capacity = 16;
  std::mutex mutex_;
  std::deque<std::pair<std::string, certificate_handle>> entries_;
};

context_cache& cache() {
  static context_cache* instance = new context_cache;  // never destroyed: handles may outlive exit
  return *instance;
}

// The UTF-8 text of the first attribute of this kind in the name, if there is one.
bool first_attribute(X509_NAME* name, int nid, std::string* text) {
  const int index = X509_NAME_get_index_by_NID(name, nid, -1);
  if (index < 0) return false;
  unsigned char* utf8 = nullptr;
  const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index)));
  if (length < 0) return false;
  text->assign(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
  OPENSSL_free(utf8);
  return true;
}

bool first_alternative_email(X509* certificate, std::string* text) {
  auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
  if (names == nullptr) return false;
  bool found = false;
  for (int i = 0; i < sk_GENERAL_NAME_num(names) && !found; ++i) {
    const GENERAL_NAME* entry = sk_GENERAL_NAME_value(names, i);
    if (entry->type != GEN_EMAIL) continue;
    const ASN1_IA5STRING* email = entry->d.rfc822Name;
    text->assign(reinterpret_cast<const char*>(ASN1_STRING_get0_data(email)),
                 static_cast<std::size_t>(ASN1_STRING_length(email)));
    found = true;
  }
  GENERAL_NAMES_free(names);
  return found;
}

std::string simple_display_name(X509* certificate) {
  X509_NAME* subject = X509_get_subject_name(certificate);
  std::string text;
  for (const int nid : {NID_commonName, NID_organizationalUnitName, NID_organizationName, NID_pkcs9_emailAddress}) {
    if (first_attribute(subject, nid, &text)) return text;
  }
  if (first_alternative_email(certificate, &text)) return text;
  return {};
}

// The key as the certificate carries it, whatever its algorithm.
std::string encoded_public_key_info(X509* certificate) {
  unsigned char* der = nullptr;
  const int length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(certificate), &der);
  std::string encoded;
  if (length > 0) encoded.assign(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
  OPENSSL_free(der);
  ERR_clear_error();
  return encoded;
}

}  // namespace

certificate_context::certificate_context(X509* certificate)
    : certificate_(certificate),
      display_name_(simple_display_name(certificate)),
      public_key_info_(encoded_public_key_info(certificate)) {}

certificate_context::~certificate_context() { X509_free(certificate_); }

certificate_handle create_certificate_context(const unsigned char* der, std::size_t length) {
  if (length > LONG_MAX) return nullptr;
  std::string key(reinterpret_cast<const char*>(der), length);
  if (certificate_handle cached = cache().find(key)) return cached;

  const unsigned char* cursor = der;
  X509* certificate = d2i_X509(nullptr, &cursor, static_cast<long>(length));
  ERR_clear_error();
  if (certificate == nullptr) return nullptr;
  if (cursor != der + length) {  // trailing bytes: not exactly one certificate
    X509_free(certificate);
    return nullptr;
  }
  // OpenSSL decodes a certificate's extensions (key identifiers, constraints, signature
  // information) at their first use and keeps them in the certificate. Done here, before
  // the certificate is shared, so that the checks of many threads at once only read them.
  X509_get_extension_flags(certificate);
  ERR_clear_error();
  return cache().keep(std::move(key), std::make_shared<const certificate_context>(certificate));
}

const std::string& get_public_key_info(const certificate_context& certificate) { return certificate.public_key_info(); }

std::size_t get_subject_display_name(const certificate_context& certificate, char* buffer, std::size_t size) {
  const std::string& name = certificate.display_name();
  const bool whole = name.find('\0') == std::string::npos;
  if (size == 0) return name.size() + 1;
  const std::size_t written = whole ? std::min(name.size(), size - 1) : 0;
  std::memcpy(buffer, name.data(), written);
  buffer[written] = '\0';
  return name.size() + 1;
}

}  // namespace hlv::certificates
