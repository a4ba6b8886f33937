// The client's crypto library: SDK start-up and an SHA-256 signature verification
// interface. Our stand-in (platform/sslsdk) implements it over OpenSSL 3.
#pragma once

#include <cstddef>

#include "zrn/export.h"

extern "C" {

typedef struct HSDK_EVP_MD HSDK_EVP_MD;
typedef struct HSDK_EVP_MD_CTX HSDK_EVP_MD_CTX;
typedef struct HSDK_EVP_PKEY HSDK_EVP_PKEY;

// Status of a repeated initialisation: the SDK is usable.
#define HSDK_STATUS_ALREADY_INITIALISED 137
// Format selector of HSDK_EVP_PKEY_Import_ex: the public key of a PEM certificate.
#define HSDK_KEY_FORMAT_PEM_CERTIFICATE 1

// 0 on the first call, 137 on later ones; anything else is a failure.
ZRN_API int initialiseSSLSDKWithParameter(int flags, int reserved);
ZRN_API int terminateSSLSDK(void);

ZRN_API const HSDK_EVP_MD* HSDK_EVP_sha256(void);
ZRN_API HSDK_EVP_MD_CTX* HSDK_EVP_MD_CTX_new(void);
ZRN_API void HSDK_EVP_MD_CTX_free(HSDK_EVP_MD_CTX* ctx);
// 1 when ready / accepted / matching, like the EVP functions they stand for.
ZRN_API int HSDK_EVP_VerifyInit(HSDK_EVP_MD_CTX* ctx, const HSDK_EVP_MD* md);
ZRN_API int HSDK_EVP_VerifyUpdate(HSDK_EVP_MD_CTX* ctx, const void* data, size_t length);
ZRN_API int HSDK_EVP_VerifyFinal(HSDK_EVP_MD_CTX* ctx, const unsigned char* signature, size_t length,
                                 HSDK_EVP_PKEY* key);
// 0 when the key was imported into *key (released with HSDK_EVP_PKEY_free); else a status.
ZRN_API int HSDK_EVP_PKEY_Import_ex(HSDK_EVP_PKEY** key, int format, const unsigned char* data, size_t length,
                                    void* reserved1, void* reserved2);
ZRN_API void HSDK_EVP_PKEY_free(HSDK_EVP_PKEY* key);

}  // extern "C"
