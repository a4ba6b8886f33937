// The crypto SDK stand-in on its own.
#include "src/outside/sslsdk.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/validation/test_pki.h"

namespace {

using validation_test::test_pki;

const unsigned char* bytes(const std::string& text) { return reinterpret_cast<const unsigned char*>(text.data()); }

// 1 when `signature` is the identity's signature over `data`, through the SDK.
int verify_with(HSDK_EVP_PKEY* key, const std::string& data, const std::string& signature) {
  HSDK_EVP_MD_CTX* context = HSDK_EVP_MD_CTX_new();
  EXPECT_EQ(HSDK_EVP_VerifyInit(context, HSDK_EVP_sha256()), 1);
  EXPECT_EQ(HSDK_EVP_VerifyUpdate(context, data.data(), data.size()), 1);
  const int result = HSDK_EVP_VerifyFinal(context, bytes(signature), signature.size(), key);
  HSDK_EVP_MD_CTX_free(context);
  return result;
}

TEST(SslSdk, InitialisationSucceedsOnceAndThenReportsAlreadyInitialisedUntilTerminated) {
  EXPECT_EQ(initialiseSSLSDKWithParameter(0, 0), 0);
  EXPECT_EQ(initialiseSSLSDKWithParameter(0, 0), HSDK_STATUS_ALREADY_INITIALISED);
  EXPECT_EQ(initialiseSSLSDKWithParameter(0, 0), HSDK_STATUS_ALREADY_INITIALISED);
  EXPECT_EQ(terminateSSLSDK(), 0);
  EXPECT_EQ(initialiseSSLSDKWithParameter(0, 0), 0);
}

TEST(SslSdk, AnImportedCertificateKeyVerifiesItsSignatures) {
  const auto& identity = test_pki::instance().baseline();
  const std::string& pem = identity.certificate_pem;
  const std::string data = "header.body";
  const std::string signature = identity.sign(data);

  HSDK_EVP_PKEY* first = nullptr;
  HSDK_EVP_PKEY* second = nullptr;
  ASSERT_EQ(HSDK_EVP_PKEY_Import_ex(&first, HSDK_KEY_FORMAT_PEM_CERTIFICATE, bytes(pem), pem.size(), nullptr, nullptr), 0);
  ASSERT_EQ(HSDK_EVP_PKEY_Import_ex(&second, HSDK_KEY_FORMAT_PEM_CERTIFICATE, bytes(pem), pem.size(), nullptr, nullptr),
            0);
  EXPECT_EQ(verify_with(first, data, signature), 1);
  EXPECT_NE(verify_with(first, data + "!", signature), 1);
  HSDK_EVP_PKEY_free(first);
  EXPECT_EQ(verify_with(second, data, signature), 1) << "each import holds its own reference";
  HSDK_EVP_PKEY_free(second);

  const auto& other = test_pki::instance().make_identity();
  HSDK_EVP_PKEY* other_key = nullptr;
  ASSERT_EQ(HSDK_EVP_PKEY_Import_ex(&other_key, 1, bytes(other.certificate_pem), other.certificate_pem.size(), nullptr,
                                    nullptr),
            0);
  EXPECT_NE(verify_with(other_key, data, signature), 1);
  HSDK_EVP_PKEY_free(other_key);
}

TEST(SslSdk, ImportStatusesNameWhatWasWrong) {
  const std::string pem = test_pki::instance().baseline().certificate_pem;
  HSDK_EVP_PKEY* key = nullptr;
  EXPECT_EQ(HSDK_EVP_PKEY_Import_ex(nullptr, 1, bytes(pem), pem.size(), nullptr, nullptr), HSDK_STATUS_BAD_ARGUMENT);
  EXPECT_EQ(HSDK_EVP_PKEY_Import_ex(&key, 1, nullptr, 0, nullptr, nullptr), HSDK_STATUS_BAD_ARGUMENT);
  EXPECT_EQ(HSDK_EVP_PKEY_Import_ex(&key, 2, bytes(pem), pem.size(), nullptr, nullptr), HSDK_STATUS_UNKNOWN_FORMAT);
  const std::string public_key = validation_test::public_key_pem(test_pki::instance().baseline());
  EXPECT_EQ(HSDK_EVP_PKEY_Import_ex(&key, 1, bytes(public_key), public_key.size(), nullptr, nullptr),
            HSDK_STATUS_NOT_A_CERTIFICATE);
  // Only `length` bytes count: the text cut before its footer is no certificate.
  EXPECT_EQ(HSDK_EVP_PKEY_Import_ex(&key, 1, bytes(pem), pem.size() - 30, nullptr, nullptr),
            HSDK_STATUS_NOT_A_CERTIFICATE);
  EXPECT_EQ(key, nullptr) << "a failed import leaves the out handle alone";
}

TEST(SslSdk, NullArgumentsAreRefusedNotFollowed) {
  EXPECT_EQ(HSDK_EVP_VerifyInit(nullptr, HSDK_EVP_sha256()), 0);
  HSDK_EVP_MD_CTX* context = HSDK_EVP_MD_CTX_new();
  EXPECT_EQ(HSDK_EVP_VerifyInit(context, nullptr), 0);
  ASSERT_EQ(HSDK_EVP_VerifyInit(context, HSDK_EVP_sha256()), 1);
  EXPECT_EQ(HSDK_EVP_VerifyUpdate(context, nullptr, 5), 0);
  EXPECT_EQ(HSDK_EVP_VerifyFinal(context, reinterpret_cast<const unsigned char*>("x"), 1, nullptr), 0);
  HSDK_EVP_MD_CTX_free(context);
  HSDK_EVP_MD_CTX_free(nullptr);
  HSDK_EVP_PKEY_free(nullptr);
}

}  // namespace
