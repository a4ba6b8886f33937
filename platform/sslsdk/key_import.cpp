// Key import of the crypto SDK stand-in. Every token check imports the same published
// certificate again, so parsed keys are kept by their exact PEM bytes in a small cache and
// handed out with an extra reference; HSDK_EVP_PKEY_free drops that reference as usual.
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <climits>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "src/outside/sslsdk.h"

namespace {

struct key_deleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using key_ptr = std::unique_ptr<EVP_PKEY, key_deleter>;

class key_cache {
 public:
  // A new reference to the key imported from exactly these bytes, or null.
  EVP_PKEY* find(const std::string& pem) {
    std::lock_guard<std::mutex> hold(mutex_);
    for (const auto& entry : entries_) {
      if (entry.first == pem) return up_ref(entry.second.get());
    }
    return nullptr;
  }

  // Keeps `key` (the cache takes one reference of its own) and returns the caller's. When
  // another thread kept a key for these bytes meanwhile, that one is used and `key` dropped.
  EVP_PKEY* keep(std::string pem, key_ptr key) {
    std::lock_guard<std::mutex> hold(mutex_);
    for (const auto& entry : entries_) {
      if (entry.first == pem) return up_ref(entry.second.get());
    }
    EVP_PKEY* for_caller = up_ref(key.get());
    if (for_caller == nullptr) return key.release();
    if (entries_.size() == capacity) entries_.pop_front();
    entries_.emplace_back(std::move(pem), std::move(key));
    return for_caller;
  }

 private:
  // A handful of keys covers a key rotation and a staging environment beside production.
  static constexpr std::size_t capacity = 8;

  static EVP_PKEY* up_ref(EVP_PKEY* key) { return EVP_PKEY_up_ref(key) == 1 ? key : nullptr; }

  std::mutex mutex_;
  std::deque<std::pair<std::string, key_ptr>> entries_;
};

key_cache& cache() {
  static key_cache* instance = new key_cache;  // never destroyed: keys may be freed at exit
  return *instance;
}

int import_certificate_key(const unsigned char* data, std::size_t length, EVP_PKEY** out) {
  if (length > INT_MAX) return HSDK_STATUS_NOT_A_CERTIFICATE;
  std::string pem(reinterpret_cast<const char*>(data), length);
  if (EVP_PKEY* cached = cache().find(pem)) {
    *out = cached;
    return 0;
  }

  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(data, static_cast<int>(length)), &BIO_free);
  if (!bio) return HSDK_STATUS_NOT_A_CERTIFICATE;
  std::unique_ptr<X509, decltype(&X509_free)> certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr),
                                                          &X509_free);
  if (!certificate) {
    ERR_clear_error();  // a refused text must not leave errors for the caller's next call
    return HSDK_STATUS_NOT_A_CERTIFICATE;
  }
  key_ptr key(X509_get_pubkey(certificate.get()));
  if (!key) {
    ERR_clear_error();
    return HSDK_STATUS_NO_PUBLIC_KEY;
  }

  *out = cache().keep(std::move(pem), std::move(key));
  return 0;
}

}  // namespace

extern "C" int HSDK_EVP_PKEY_Import_ex(HSDK_EVP_PKEY** key, int format, const unsigned char* data, size_t length,
                                       void*, void*) {
  if (key == nullptr || data == nullptr) return HSDK_STATUS_BAD_ARGUMENT;
  if (format != HSDK_KEY_FORMAT_PEM_CERTIFICATE) return HSDK_STATUS_UNKNOWN_FORMAT;
  EVP_PKEY* imported = nullptr;
  const int status = import_certificate_key(data, length, &imported);
  if (status == 0) *key = reinterpret_cast<HSDK_EVP_PKEY*>(imported);
  return status;
}
