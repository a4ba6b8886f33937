// Not built yet.
#include "src/outside/sslsdk.h"

extern "C" {
int initialiseSSLSDKWithParameter(int, int) { return 1; }
int terminateSSLSDK(void) { return 0; }
const HSDK_EVP_MD* HSDK_EVP_sha256(void) { return nullptr; }
HSDK_EVP_MD_CTX* HSDK_EVP_MD_CTX_new(void) { return nullptr; }
void HSDK_EVP_MD_CTX_free(HSDK_EVP_MD_CTX*) {}
int HSDK_EVP_VerifyInit(HSDK_EVP_MD_CTX*, const HSDK_EVP_MD*) { return 0; }
int HSDK_EVP_VerifyUpdate(HSDK_EVP_MD_CTX*, const void*, size_t) { return 0; }
int HSDK_EVP_VerifyFinal(HSDK_EVP_MD_CTX*, const unsigned char*, size_t, HSDK_EVP_PKEY*) { return 0; }
int HSDK_EVP_PKEY_Import_ex(HSDK_EVP_PKEY**, int, const unsigned char*, size_t, void*, void*) { return 1; }
void HSDK_EVP_PKEY_free(HSDK_EVP_PKEY*) {}
}
