// Key import of the crypto SDK stand-in. Every token check imports the same published key
// again, so parsed keys are kept by their exact DER bytes in a small cache and handed out
// with an extra reference; HSDK_EVP_PKEY_free drops that reference as usual.
#include <openssl/err.h>
#include <openssl/evp.h>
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
  EVP_PKEY* find(const std::string& der) {
    std::lock_guard<std::mutex> hold(mutex_);
    for (const auto& entry : entries_) {
      if (entry.first == der) return up_ref(entry.second.get());
    }
    return nullptr;
  }

  // Keeps `key` (the cache takes one reference of its own) and returns the caller's. When
  // another thread kept a key for these bytes meanwhile, that one is used and `key` dropped.
  EVP_PKEY* keep(std::string der, key_ptr key) {
    std::lock_guard<std::mutex> hold(mutex_);
    for (const auto& entry : entries_) {
      if (entry.first == der) return up_ref(entry.second.get());
    }
    EVP_PKEY* for_caller = up_ref(key.get());
    if (for_caller == nullptr) return key.release();
    if (entries_.size() == capacity) entries_.pop_front();
    entries_.emplace_back(std::move(der), std::move(key));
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

int import_public_key_info(const unsigned char* data, std::size_t length, EVP_PKEY** out) {
  if (length > LONG_MAX) return HSDK_STATUS_NOT_A_KEY;
  std::string der(reinterpret_cast<const char*>(data), length);
  if (EVP_PKEY* cached = cache().find(der)) {
    *out = cached;
    return 0;
  }

  const unsigned char* cursor = data;
  key_ptr key(d2i_PUBKEY(nullptr, &cursor, static_cast<long>(length)));
  ERR_clear_error();  // a refused key must not leave errors for the caller's next call
  if (!key || cursor != data + length) return HSDK_STATUS_NOT_A_KEY;

  *out = cache().keep(std::move(der), std::move(key));
  return 0;
}

}  // namespace

extern "C" int HSDK_EVP_PKEY_Import_ex(HSDK_EVP_PKEY** key, int format, const unsigned char* data, size_t length,
                                       void*, void*) {
  if (key == nullptr || data == nullptr) return HSDK_STATUS_BAD_ARGUMENT;
  if (format != HSDK_KEY_FORMAT_DER_PUBLIC_KEY_INFO) return HSDK_STATUS_UNKNOWN_FORMAT;
  EVP_PKEY* imported = nullptr;
  const int status = import_public_key_info(data, length, &imported);
  if (status == 0) *key = reinterpret_cast<HSDK_EVP_PKEY*>(imported);
  return status;
}
