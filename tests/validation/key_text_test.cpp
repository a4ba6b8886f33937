// What a key text may hold: every row of the table gives its code, and a token verifies only
// when the key of the certificate that passed the check made it.
#include <gtest/gtest.h>

#include <string>

#include "src/util/text_conversions.h"
#include "src/validation/signature_validator.h"
#include "src/validation/validation_codes.h"
#include "tests/validation/failure_trace.h"
#include "tests/validation/key_text_cases.h"
#include "tests/validation/test_pki.h"

namespace ZRNConfigManager {
namespace {

using namespace validation_codes;
using tracing::trace_source;
using validation_test::failure_trace;
using validation_test::key_text_cases;
using validation_test::make_token;
using validation_test::test_pki;

// Record numbers of the validation trace source. Records 10 and 11 tell at which step a text was
// refused, 14 carries the trust error bits, 16 the message and 42 the SDK status.
constexpr std::uint16_t pem_failure = 10;
constexpr std::uint16_t certificate_failure = 11;
constexpr std::uint16_t chain_trust_error = 14;
constexpr std::uint16_t caught_certificate_failure = 16;
constexpr std::uint16_t sdk_status_at_the_end = 42;

// The same string is signed into the token and handed to the validator, so a failed check cannot
// come from a differing body.
const std::string body = R"({"tessary":{"useForAppConfig":true,"appSettings":{"windows":{"theme":"forged"}}}})";

// The signer makes the token whatever the key text holds, so a caller can pair a text with a key
// that is not its leaf's. The code returned is that of the whole token check.
int check(const std::string& key_text, const validation_test::signing_identity& signer) {
  return signature_validator().validate_token(to_wide(body), to_wide(make_token(signer, body)), to_wide(key_text));
}

TEST(KeyText, EveryRowGivesItsCodeAndOnlyTheCheckedLeafsKeyVerifies) {
  for (const auto& row : key_text_cases()) {
    for (std::size_t signer = 0; signer < row.keys.size(); ++signer) {
      // A refused text gives its own code whoever signed, since the key text is judged before the
      // signature. In an accepted text only key 0 verifies: with eight certificates, key 0 gives
      // verified and keys 1 to 7 give token_not_verified.
      const int expected = signer == 0 || row.code != verified ? row.code : token_not_verified;
      failure_trace trace;
      EXPECT_EQ(check(row.text, row.keys[signer]), expected) << row.what << ", token by key " << signer;
      if (row.trust_error == 0) continue;
      // The row's bit must be among those traced; others may be set as well. A missing record
      // counts as 0 and fails the mask instead of being dereferenced.
      const auto error_status = trace.integer(trace_source::validation, chain_trust_error, 0);
      EXPECT_TRUE(error_status.has_value()) << row.what;
      EXPECT_NE(static_cast<std::uint32_t>(error_status.value_or(0)) & row.trust_error, 0u) << row.what;
    }
  }
}

TEST(KeyText, EveryRefusalOfItsFormIsGetCertificateFailed) {
  const std::string genuine = test_pki::instance().baseline().certificate_pem;
  // In turn: words after the block, a block of another kind, a block with nothing in it, and a
  // text one byte over the limit.
  const std::string refused[] = {
      "\n" + genuine + ".",
      validation_test::relabelled(genuine, "CERTIFICATE REQUEST"),
      "-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n",
      std::string(64 * 1024 + 1, ' '),
  };
  for (const std::string& text : refused) {
    failure_trace trace;
    // The text is cut to 80 characters in the failure message, because the last one is over 64 KiB
    // long.
    EXPECT_EQ(signature_validator().validate_certificate(text), not_a_certificate) << text.substr(0, 80);
    EXPECT_EQ(trace.text(trace_source::validation, caught_certificate_failure, 1), "Get certificate failed");
    EXPECT_TRUE(trace.integer(trace_source::validation, certificate_failure, 0).has_value()) << "the reason is traced";
  }
}

// Each of these is refused after one pass over at most 64 KiB: the reading never starts
// again from the beginning, and stops at the ninth certificate.
TEST(KeyText, HostileTextsGetACodeAndATrace) {
  const std::string genuine = test_pki::instance().baseline().certificate_pem;
  // The texts of headers and small blocks must stay within 65 536 bytes, or their size would be
  // refused before their content was read. A header line has 28 bytes and is added only below 65
  // 496, so that text ends at 65 523 at most. The 10 000 whole certificates are meant to go far
  // beyond the limit.
  std::string many_blocks, many_headers, many_small_blocks;
  for (int i = 0; i < 10000; ++i) many_blocks += genuine;
  while (many_headers.size() < 64 * 1024 - 40) many_headers += "-----BEGIN CERTIFICATE-----\n";
  while (many_small_blocks.size() < 64 * 1024 - 60) many_small_blocks += "-----BEGIN C-----\nAAAA\n-----END C-----\n";
  // The code is the same for all rows, so trace_point names the record that must appear:
  // pem_failure where a block cannot be decoded, certificate_failure where the size or the content
  // of the text is refused.
  const struct {
    const char* what;
    std::string text;
    std::uint16_t trace_point;
  } rows[] = {
      {"64 KiB and one byte", genuine + std::string(64 * 1024 + 1 - genuine.size(), 'A'), certificate_failure},
      {"10 000 blocks", many_blocks, certificate_failure},
      {"64 KiB of headers without an end line", many_headers, pem_failure},
      {"64 KiB of small blocks", many_small_blocks, certificate_failure},
      {"a footer of another label", genuine.substr(0, genuine.find("-----END")) + "-----END X-----\n", pem_failure},
      {"a header line with more after it", "-----BEGIN CERTIFICATE----- x" + genuine.substr(genuine.find('\n')),
       pem_failure},
      {"padding inside the Base64", genuine.substr(0, 40) + "=" + genuine.substr(41), pem_failure},
  };
  for (const auto& row : rows) {
    failure_trace trace;
    EXPECT_EQ(signature_validator().validate_certificate(row.text), not_a_certificate) << row.what;
    EXPECT_TRUE(trace.integer(trace_source::validation, row.trace_point, 0).has_value()) << row.what;
  }
}

TEST(KeyText, TheSdkStatusIsTracedAtTheEndOfEveryCheck) {
  const auto& genuine = test_pki::instance().baseline();
  // Opens the trace down to level 3 instead of the default 1, since this record is written after a
  // success as well as after a failure.
  failure_trace trace(3);
  ASSERT_EQ(check(genuine.certificate_pem, genuine), verified);
  const auto after_success = trace.integer(trace_source::validation, sdk_status_at_the_end, 0);
  ASSERT_TRUE(after_success.has_value());
  EXPECT_TRUE(*after_success == 0 || *after_success == 137) << *after_success;

  // Without this, the record of the first check would still be found if the second one wrote none.
  trace.clear();
  ASSERT_EQ(check("not a key text", genuine), not_a_certificate);
  // An empty optional also compares unequal to -1, so this fails if the record is missing as well
  // as if the status is another.
  EXPECT_EQ(trace.integer(trace_source::validation, sdk_status_at_the_end, 0), -1) << "the SDK was never asked";
}

}  // namespace
}  // namespace ZRNConfigManager
