// The client's crypto library: SDK start-up and an SHA-256 signature verification
// interface. Our stand-in (platform/sslsdk) implements it over OpenSSL 3 EVP.
//
// Threads: every operation may be called from any thread; a context belongs to one thread
// at a time. Ownership: a context from HSDK_EVP_MD_CTX_new is released with
// HSDK_EVP_MD_CTX_free, a key from HSDK_EVP_PKEY_Import_ex with HSDK_EVP_PKEY_free; the
// digest descriptor is static and never released.
#pragma once

#include <cstddef>

#include "zrn/export.h"

extern "C" {

typedef struct HSDK_EVP_MD HSDK_EVP_MD;
typedef struct HSDK_EVP_MD_CTX HSDK_EVP_MD_CTX;
typedef struct HSDK_EVP_PKEY HSDK_EVP_PKEY;

// Status of a repeated initialisation: the SDK is usable.
#define HSDK_STATUS_ALREADY_INITIALISED 137
// Format selector of HSDK_EVP_PKEY_Import_ex: a public key as a certificate carries it,
// a DER SubjectPublicKeyInfo.
#define HSDK_KEY_FORMAT_DER_PUBLIC_KEY_INFO 2

// Statuses of HSDK_EVP_PKEY_Import_ex other than 0.
#define HSDK_STATUS_BAD_ARGUMENT 2    // no out handle, or no data
#define HSDK_STATUS_UNKNOWN_FORMAT 3  // a format selector other than 2
#define HSDK_STATUS_NOT_A_KEY 4       // the bytes are not exactly one public key the SDK can use

// 0 on the first call, 137 on later ones (until terminateSSLSDK); anything else is a
// failure. Both arguments are reserved and ignored.
ZRN_API int initialiseSSLSDKWithParameter(int flags, int reserved);
// Returns 0; the next initialisation answers 0 again.
ZRN_API int terminateSSLSDK(void);

ZRN_API const HSDK_EVP_MD* HSDK_EVP_sha256(void);
// Null when out of memory.
ZRN_API HSDK_EVP_MD_CTX* HSDK_EVP_MD_CTX_new(void);
// Accepts null.
ZRN_API void HSDK_EVP_MD_CTX_free(HSDK_EVP_MD_CTX* ctx);
// 1 when ready / accepted / matching, like the EVP functions they stand for; 0 (or a
// negative value) otherwise, including for null arguments.
ZRN_API int HSDK_EVP_VerifyInit(HSDK_EVP_MD_CTX* ctx, const HSDK_EVP_MD* md);
ZRN_API int HSDK_EVP_VerifyUpdate(HSDK_EVP_MD_CTX* ctx, const void* data, size_t length);
ZRN_API int HSDK_EVP_VerifyFinal(HSDK_EVP_MD_CTX* ctx, const unsigned char* signature, size_t length,
                                 HSDK_EVP_PKEY* key);
// 0 when the key was imported into *key (released with HSDK_EVP_PKEY_free); else one of the
// statuses above and *key is left as it was. Format 2 reads the `length` bytes at `data`
// as one DER SubjectPublicKeyInfo, with nothing after it. The SDK reads no certificates:
// the caller hands over the key of the certificate it has checked. The reserved pointers
// are ignored.
ZRN_API int HSDK_EVP_PKEY_Import_ex(HSDK_EVP_PKEY** key, int format, const unsigned char* data, size_t length,
                                    void* reserved1, void* reserved2);
// Accepts null.
ZRN_API void HSDK_EVP_PKEY_free(HSDK_EVP_PKEY* key);

}  // extern "C"
