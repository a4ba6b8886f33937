/*
 * Answers the SDK's C functions from a plan and notes what they are given, without doing any
 * cryptography. A test calls reset() to set the plan and clear the record, runs the code under
 * test, and reads the result through recorded(). Both live in variables shared by the whole
 * program, so the reset is needed before each separate check.
 */
#include "tests/validation/sslsdk_double.h"

#include "src/outside/sslsdk.h"

namespace sdk_double {
namespace {

plan answers;
record calls;
// Only the addresses are used, as non-null handles. Every context has the same address, so
// releases are checked by counting.
int digest_marker, context_marker, key_marker;

}  // namespace

void reset(const plan& p) {
  answers = p;
  calls = {};
}

const record& recorded() { return calls; }

}  // namespace sdk_double

using namespace sdk_double;

extern "C" {

int initialiseSSLSDKWithParameter(int, int) { return answers.init_status; }
int terminateSSLSDK(void) { return 0; }

const HSDK_EVP_MD* HSDK_EVP_sha256(void) { return reinterpret_cast<const HSDK_EVP_MD*>(&digest_marker); }

HSDK_EVP_MD_CTX* HSDK_EVP_MD_CTX_new(void) {
  if (!answers.context_made) return nullptr;
  ++calls.contexts_made;
  return reinterpret_cast<HSDK_EVP_MD_CTX*>(&context_marker);
}

void HSDK_EVP_MD_CTX_free(HSDK_EVP_MD_CTX* ctx) {
  if (ctx != nullptr) ++calls.contexts_freed;
}

int HSDK_EVP_VerifyInit(HSDK_EVP_MD_CTX* ctx, const HSDK_EVP_MD* md) {
  return ctx != nullptr && md != nullptr ? answers.verify_init : 0;
}

int HSDK_EVP_VerifyUpdate(HSDK_EVP_MD_CTX*, const void* data, size_t length) {
  // Appended, so input fed in several pieces is recorded as one text, even when the planned answer
  // is a failure.
  calls.signing_input.append(static_cast<const char*>(data), length);
  return answers.verify_update;
}

int HSDK_EVP_VerifyFinal(HSDK_EVP_MD_CTX*, const unsigned char* signature, size_t length, HSDK_EVP_PKEY* key) {
  calls.signature.assign(reinterpret_cast<const char*>(signature), length);
  return key != nullptr ? answers.verify_final : 0;
}

int HSDK_EVP_PKEY_Import_ex(HSDK_EVP_PKEY** key, int format, const unsigned char* data, size_t length, void*, void*) {
  calls.key_format = format;
  calls.key_bytes.assign(reinterpret_cast<const char*>(data), length);
  // A failed import leaves the out handle alone and isn't counted, so no release is expected for
  // it.
  if (answers.import_status != 0) return answers.import_status;
  ++calls.keys_imported;
  *key = reinterpret_cast<HSDK_EVP_PKEY*>(&key_marker);
  return 0;
}

void HSDK_EVP_PKEY_free(HSDK_EVP_PKEY* key) {
  if (key != nullptr) ++calls.keys_freed;
}

}  // extern "C"
