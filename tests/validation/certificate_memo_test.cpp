// The memory of key texts that passed the certificate check: which texts, stores and times a
// verdict is answered for, and that a token is still verified with its own text's key.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "src/outside/certificate_functions.h"
#include "src/util/text_conversions.h"
#include "src/validation/certificate_memo.h"
#include "src/validation/signature_validator.h"
#include "src/validation/validation_codes.h"
#include "tests/validation/failure_trace.h"
#include "tests/validation/test_pki.h"

namespace ZRNConfigManager {
namespace {

using tracing::trace_source;
using validation_test::authority_options;
using validation_test::certificate_options;
using validation_test::failure_trace;
using validation_test::make_token;
using validation_test::signing_identity;
using validation_test::test_pki;

constexpr std::int64_t noon = 1704110400;  // 2024-01-01 12:00:00 UTC
constexpr std::uint16_t chain_checked = 15;
constexpr std::uint16_t from_memory = 43;

TEST(CertificateMemo, AVerdictHoldsForItsOwnTextStoreDayAndSpanOnly) {
  certificate_memo memo;
  const int store = 0, other_store = 0;
  const std::string text = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";
  memo.keep(text, &store, noon, {"leaf key", noon - 3600, noon + 600});
  struct row {
    const char* what;
    std::string text;
    const void* trust_store;
    std::int64_t now;
    bool found;
  } rows[] = {
      {"the same text, store and day", text, &store, noon, true},
      {"at the span's last second", text, &store, noon + 600, true},
      {"at its first", text, &store, noon - 3600, true},
      {"past the chain's earliest notAfter", text, &store, noon + 601, false},
      {"before its latest notBefore", text, &store, noon - 3601, false},
      {"the text with one byte more", text + "\n", &store, noon, false},
      {"the text with one byte less", text.substr(0, text.size() - 1), &store, noon, false},
      {"another trust store", text, &other_store, noon, false},
  };
  for (const row& r : rows) EXPECT_EQ(memo.find(r.text, r.trust_store, r.now).has_value(), r.found) << r.what;
  EXPECT_EQ(memo.find(text, &store, noon).value_or(""), "leaf key");

  memo.keep(text, &store, noon, {"leaf key", noon - 86400, noon + 3 * 86400});
  EXPECT_TRUE(memo.find(text, &store, noon + 11 * 3600 + 59 * 60 + 59).has_value());
  EXPECT_FALSE(memo.find(text, &store, noon + 12 * 3600).has_value()) << "the next day checks the chain again";

  memo.keep("expired", &store, noon, {"key", noon - 7200, noon - 1});
  EXPECT_FALSE(memo.find("expired", &store, noon).has_value()) << "a verdict that no longer holds is not kept";
}

TEST(CertificateMemo, KeepsTheLatestFewTexts) {
  certificate_memo memo;
  const int store = 0;
  for (int i = 0; i < 5; ++i) memo.keep("text " + std::to_string(i), &store, noon, {"key", noon, noon});
  EXPECT_FALSE(memo.find("text 0", &store, noon).has_value());
  for (int i = 1; i < 5; ++i) EXPECT_TRUE(memo.find("text " + std::to_string(i), &store, noon).has_value()) << i;
}

int validate(const signing_identity& signer, const signing_identity& published) {
  const std::string body = R"({"iat":1,"exp":2})";
  return signature_validator().validate_token(to_wide(body), to_wide(make_token(signer, body)),
                                              to_wide(published.certificate_pem));
}

TEST(CertificateMemo, EachKeyTextsChainIsCheckedOnceAndEveryTokenWithItsOwnTextsKey) {
  const signing_identity first = test_pki::instance().make_identity();
  const signing_identity rotated = test_pki::instance().make_identity();
  failure_trace trace(3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(validate(first, first), validation_codes::verified);
  EXPECT_EQ(validate(rotated, rotated), validation_codes::verified);
  // A key rotated in the middle: a token is verified with the key of the text it comes with.
  EXPECT_EQ(validate(first, rotated), validation_codes::token_not_verified);
  EXPECT_EQ(validate(rotated, first), validation_codes::token_not_verified);
  EXPECT_EQ(trace.records_of(trace_source::validation, chain_checked), 2u) << "once per key text";
  EXPECT_EQ(trace.records_of(trace_source::validation, from_memory), 4u);
}

TEST(CertificateMemo, AVerdictHoldsOnlyWhileEveryCertificateOfItsChainIsValid) {
  const test_pki& pki = test_pki::instance();
  const std::int64_t before = std::time(nullptr);
  authority_options short_lived;
  short_lived.valid_for_seconds = 600;
  const signing_identity intermediate = pki.make_authority(short_lived);
  certificate_options under_it;
  under_it.issuer = &intermediate;
  const signing_identity signer = pki.make_identity(under_it);
  const std::int64_t after = std::time(nullptr);
  const std::string text = signer.certificate_pem + intermediate.certificate_pem;

  signature_validator::checked_certificate checked;
  ASSERT_EQ(signature_validator().validate_certificate(text, &checked), validation_codes::verified);
  // The intermediate's notAfter, not the signer's thirty days.
  EXPECT_GE(checked.valid_until, before + 600);
  EXPECT_LE(checked.valid_until, after + 600);
  EXPECT_LE(checked.valid_from, before);

  certificate_memo memo;
  const void* roots = hlv::certificates::trusted_roots();
  memo.keep(text, roots, after, {checked.public_key_info, checked.valid_from, checked.valid_until});
  EXPECT_TRUE(memo.find(text, roots, checked.valid_until).has_value());
  EXPECT_FALSE(memo.find(text, roots, checked.valid_until + 1).has_value()) << "an expired chain never passes from memory";
}

}  // namespace
}  // namespace ZRNConfigManager
