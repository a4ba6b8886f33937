// Start-up and the digest-and-verify operations of the crypto SDK stand-in. The SDK's
// handles are OpenSSL's own objects under opaque names, so no wrapper is allocated.
#include "src/outside/sslsdk.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <atomic>
#include <climits>

namespace {

std::atomic<bool> initialised{false};

EVP_MD_CTX* native(HSDK_EVP_MD_CTX* ctx) { return reinterpret_cast<EVP_MD_CTX*>(ctx); }
const EVP_MD* native(const HSDK_EVP_MD* md) { return reinterpret_cast<const EVP_MD*>(md); }
EVP_PKEY* native(HSDK_EVP_PKEY* key) { return reinterpret_cast<EVP_PKEY*>(key); }

}  // namespace

extern "C" {

int initialiseSSLSDKWithParameter(int, int) {
  if (initialised.exchange(true)) return HSDK_STATUS_ALREADY_INITIALISED;
  if (OPENSSL_init_crypto(0, nullptr) != 1) {
    initialised.store(false);
    return 1;
  }
  return 0;
}

int terminateSSLSDK(void) {
  // OpenSSL cleans up at process exit; only the SDK's own state is reset.
  initialised.store(false);
  return 0;
}

// Fetched once: with the legacy EVP_sha256() descriptor OpenSSL 3 looks the implementation
// up in its providers again at every digest initialisation. Kept for the process's life.
const HSDK_EVP_MD* HSDK_EVP_sha256(void) {
  static const EVP_MD* const sha256 = [] {
    const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return fetched != nullptr ? fetched : EVP_sha256();
  }();
  return reinterpret_cast<const HSDK_EVP_MD*>(sha256);
}

HSDK_EVP_MD_CTX* HSDK_EVP_MD_CTX_new(void) { return reinterpret_cast<HSDK_EVP_MD_CTX*>(EVP_MD_CTX_new()); }

void HSDK_EVP_MD_CTX_free(HSDK_EVP_MD_CTX* ctx) { EVP_MD_CTX_free(native(ctx)); }

int HSDK_EVP_VerifyInit(HSDK_EVP_MD_CTX* ctx, const HSDK_EVP_MD* md) {
  if (ctx == nullptr || md == nullptr) return 0;
  return EVP_VerifyInit_ex(native(ctx), native(md), nullptr);
}

int HSDK_EVP_VerifyUpdate(HSDK_EVP_MD_CTX* ctx, const void* data, size_t length) {
  if (ctx == nullptr || (data == nullptr && length != 0)) return 0;
  return EVP_VerifyUpdate(native(ctx), data, length);
}

int HSDK_EVP_VerifyFinal(HSDK_EVP_MD_CTX* ctx, const unsigned char* signature, size_t length, HSDK_EVP_PKEY* key) {
  if (ctx == nullptr || signature == nullptr || key == nullptr || length > UINT_MAX) return 0;
  return EVP_VerifyFinal(native(ctx), signature, static_cast<unsigned int>(length), native(key));
}

void HSDK_EVP_PKEY_free(HSDK_EVP_PKEY* key) { EVP_PKEY_free(native(key)); }

}  // extern "C"
