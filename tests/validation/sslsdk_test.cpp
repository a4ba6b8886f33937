// The crypto SDK stand-in on its own.
#include "src/outside/sslsdk.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/validation/test_pki.h"

namespace {

using validation_test::test_pki;

// The pointer is valid only while the string lives and stays unchanged, so callers pass named
// strings.
const unsigned char* bytes(const std::string& text) { return reinterpret_cast<const unsigned char*>(text.data()); }

// 1 when `signature` is the identity's signature over `data`, through the SDK.
int verify_with(HSDK_EVP_PKEY* key, const std::string& data, const std::string& signature) {
  // Runs the SDK's whole sequence with a context of its own: init, update, final, free. The key
  // stays with the caller, which is why several calls can share one. The result is passed on raw,
  // and only 1 means a valid signature.
  HSDK_EVP_MD_CTX* context = HSDK_EVP_MD_CTX_new();
  EXPECT_EQ(HSDK_EVP_VerifyInit(context, HSDK_EVP_sha256()), 1);
  EXPECT_EQ(HSDK_EVP_VerifyUpdate(context, data.data(), data.size()), 1);
  const int result = HSDK_EVP_VerifyFinal(context, bytes(signature), signature.size(), key);
  HSDK_EVP_MD_CTX_free(context);
  return result;
}

// The state belongs to the whole process, so the first call has to meet an SDK that isn't
// initialised. The last call shows that termination really brings that state back, as it answers 0
// again.
TEST(SslSdk, InitialisationSucceedsOnceAndThenReportsAlreadyInitialisedUntilTerminated) {
  EXPECT_EQ(initialiseSSLSDKWithParameter(0, 0), 0);
  EXPECT_EQ(initialiseSSLSDKWithParameter(0, 0), HSDK_STATUS_ALREADY_INITIALISED);
  EXPECT_EQ(initialiseSSLSDKWithParameter(0, 0), HSDK_STATUS_ALREADY_INITIALISED);
  EXPECT_EQ(terminateSSLSDK(), 0);
  EXPECT_EQ(initialiseSSLSDKWithParameter(0, 0), 0);
}

TEST(SslSdk, AnImportedKeyVerifiesItsSignatures) {
  const auto& identity = test_pki::instance().baseline();
  const std::string key_info = validation_test::public_key_info(identity);
  const std::string data = "header.body";
  const std::string signature = identity.sign(data);

  // Two handles are imported from the same bytes, to show below that freeing one leaves the other
  // usable.
  HSDK_EVP_PKEY* first = nullptr;
  HSDK_EVP_PKEY* second = nullptr;
  ASSERT_EQ(HSDK_EVP_PKEY_Import_ex(&first, HSDK_KEY_FORMAT_DER_PUBLIC_KEY_INFO, bytes(key_info), key_info.size(),
                                    nullptr, nullptr),
            0);
  ASSERT_EQ(HSDK_EVP_PKEY_Import_ex(&second, HSDK_KEY_FORMAT_DER_PUBLIC_KEY_INFO, bytes(key_info), key_info.size(),
                                    nullptr, nullptr),
            0);
  EXPECT_EQ(verify_with(first, data, signature), 1);
  // Compared with "not 1" because a failed verification may be reported as 0 or as a negative
  // value.
  EXPECT_NE(verify_with(first, data + "!", signature), 1);
  HSDK_EVP_PKEY_free(first);
  EXPECT_EQ(verify_with(second, data, signature), 1) << "each import holds its own reference";
  HSDK_EVP_PKEY_free(second);

  // A well-formed key of another pair: the import has to succeed, and only the verification may
  // fail.
  const std::string other_info = validation_test::public_key_info(test_pki::instance().make_identity());
  HSDK_EVP_PKEY* other_key = nullptr;
  ASSERT_EQ(HSDK_EVP_PKEY_Import_ex(&other_key, 2, bytes(other_info), other_info.size(), nullptr, nullptr), 0);
  EXPECT_NE(verify_with(other_key, data, signature), 1);
  HSDK_EVP_PKEY_free(other_key);
}

TEST(SslSdk, ImportStatusesNameWhatWasWrong) {
  const auto& identity = test_pki::instance().baseline();
  const std::string key_info = validation_test::public_key_info(identity);
  // Stays null through all calls below, since each of them is expected to fail; the last check
  // relies on that.
  HSDK_EVP_PKEY* key = nullptr;
  EXPECT_EQ(HSDK_EVP_PKEY_Import_ex(nullptr, 2, bytes(key_info), key_info.size(), nullptr, nullptr),
            HSDK_STATUS_BAD_ARGUMENT);
  EXPECT_EQ(HSDK_EVP_PKEY_Import_ex(&key, 2, nullptr, 0, nullptr, nullptr), HSDK_STATUS_BAD_ARGUMENT);
  EXPECT_EQ(HSDK_EVP_PKEY_Import_ex(&key, 1, bytes(identity.certificate_pem), identity.certificate_pem.size(), nullptr,
                                    nullptr),
            HSDK_STATUS_UNKNOWN_FORMAT)
      << "the SDK reads no certificate texts";
  // The same certificate text again, now under the format that was accepted for DER keys above, so
  // it is the content that gets refused.
  EXPECT_EQ(HSDK_EVP_PKEY_Import_ex(&key, 2, bytes(identity.certificate_pem), identity.certificate_pem.size(), nullptr,
                                    nullptr),
            HSDK_STATUS_NOT_A_KEY);
  // Only `length` bytes count, and they must be one key exactly.
  EXPECT_EQ(HSDK_EVP_PKEY_Import_ex(&key, 2, bytes(key_info), key_info.size() - 1, nullptr, nullptr),
            HSDK_STATUS_NOT_A_KEY);
  // Adding the character '\0' appends one real byte. The string literal "\0" would append nothing,
  // as it ends at its first character.
  const std::string with_trailing_byte = key_info + '\0';
  EXPECT_EQ(HSDK_EVP_PKEY_Import_ex(&key, 2, bytes(with_trailing_byte), with_trailing_byte.size(), nullptr, nullptr),
            HSDK_STATUS_NOT_A_KEY);
  EXPECT_EQ(key, nullptr) << "a failed import leaves the out handle alone";
}

TEST(SslSdk, NullArgumentsAreRefusedNotFollowed) {
  EXPECT_EQ(HSDK_EVP_VerifyInit(nullptr, HSDK_EVP_sha256()), 0);
  HSDK_EVP_MD_CTX* context = HSDK_EVP_MD_CTX_new();
  // The refused call must leave the context usable, because the next line initialises the same one
  // and expects 1.
  EXPECT_EQ(HSDK_EVP_VerifyInit(context, nullptr), 0);
  ASSERT_EQ(HSDK_EVP_VerifyInit(context, HSDK_EVP_sha256()), 1);
  // The length claims five bytes behind a null pointer, so reading them before checking the
  // pointer would crash.
  EXPECT_EQ(HSDK_EVP_VerifyUpdate(context, nullptr, 5), 0);
  EXPECT_EQ(HSDK_EVP_VerifyFinal(context, reinterpret_cast<const unsigned char*>("x"), 1, nullptr), 0);
  HSDK_EVP_MD_CTX_free(context);
  // Releasing null has to do nothing, so that cleanup code can free handles that were never
  // filled.
  HSDK_EVP_MD_CTX_free(nullptr);
  HSDK_EVP_PKEY_free(nullptr);
}

}  // namespace
