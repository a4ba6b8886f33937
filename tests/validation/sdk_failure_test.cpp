// The token check against an SDK that fails on demand: each failing step has its message,
// and the context and key are released on every path.
#include <gtest/gtest.h>

#include <string>

#include "src/outside/sslsdk.h"
#include "src/util/text_conversions.h"
#include "src/validation/signature_validator.h"
#include "src/validation/validation_codes.h"
#include "tests/validation/failure_trace.h"
#include "tests/validation/sslsdk_double.h"
#include "tests/validation/test_pki.h"

namespace ZRNConfigManager {
namespace {

using namespace validation_codes;
using validation_test::test_pki;

// The event number under which check() looks for the validator's message in the trace.
constexpr std::uint16_t caught_failure = 40;

// The message is empty when nothing was traced, which is what the successful rows expect.
struct outcome {
  int code;
  std::string message;
};

// The trace has to exist before the validator runs, or its message would be missed. The
// certificate is the baseline one in every call, so results differ only through the body, the
// token and the planned SDK answers.
outcome check(const std::string& body, const std::string& token) {
  validation_test::failure_trace trace;
  const int code = signature_validator().validate_token(to_wide(body), to_wide(token),
                                                        to_wide(test_pki::instance().baseline().certificate_pem));
  return {code, trace.text(tracing::trace_source::validation, caught_failure, 1).value_or("")};
}

TEST(TokenValidationSdk, EachFailingStepHasItsMessageAndEverythingIsReleased) {
  // Starts from a plan in which every step succeeds and applies one change, so each row fails at a
  // single known step.
  auto with = [](auto change) {
    sdk_double::plan p;
    change(p);
    return p;
  };
  // The first row writes its code as 0 and so also fixes the value of verified. An SDK that is
  // already initialised counts as ready, while statuses 1 and 136 don't. For the final step both 0
  // and -1 are failures.
  struct row {
    sdk_double::plan answers;
    int code;
    std::string message;
  } rows[] = {
      {{}, 0, ""},
      {with([](auto& p) { p.init_status = HSDK_STATUS_ALREADY_INITIALISED; }), verified, ""},
      {with([](auto& p) { p.init_status = 1; }), token_not_verified, "Could not initialize SSL SDK"},
      {with([](auto& p) { p.init_status = 136; }), token_not_verified, "Could not initialize SSL SDK"},
      {with([](auto& p) { p.context_made = false; }), token_not_verified, "Error setting message digest context"},
      {with([](auto& p) { p.verify_init = 0; }), token_not_verified, "Error setting message digest context"},
      {with([](auto& p) { p.verify_update = 0; }), token_not_verified, "Verify Update failed"},
      {with([](auto& p) { p.import_status = 4; }), token_not_verified, "public key import returned status: 4"},
      {with([](auto& p) { p.import_status = -17; }), token_not_verified, "public key import returned status: -17"},
      {with([](auto& p) { p.verify_final = 0; }), token_not_verified, "Signature verification failed"},
      {with([](auto& p) { p.verify_final = -1; }), token_not_verified, "Signature verification failed"},
  };
  const std::string body = "{\"a\":1}";
  // Made once for all rows: the double never checks the signature, so the plan alone decides the
  // outcome.
  const std::string token = validation_test::make_token(test_pki::instance().baseline(), body);
  for (const row& r : rows) {
    // Clears the counters along with the plan; otherwise the counts below would add up over the
    // rows.
    sdk_double::reset(r.answers);
    const outcome result = check(body, token);
    EXPECT_EQ(result.code, r.code) << r.message;
    EXPECT_EQ(result.message, r.message);
    const auto& calls = sdk_double::recorded();
    // Compared with each other and not with 1, because a row may stop before a context or key
    // exists. With context_made false both context counts stay 0; with a failed import both key
    // counts do.
    EXPECT_EQ(calls.contexts_freed, calls.contexts_made) << r.message;
    EXPECT_EQ(calls.keys_freed, calls.keys_imported) << r.message;
  }
}

TEST(TokenValidationSdk, TheSdkReceivesTheSigningInputTheSignatureAndTheCheckedCertificatesKey) {
  sdk_double::reset();
  // "abcd" is "YWJjZA==" in Base64: both "=" leave the signing input.
  ASSERT_EQ(check("abcd", "eyJ9.AQID_-8").code, verified);
  // A reference to the live record, so the values have to be checked before the reset below
  // empties it.
  const auto& calls = sdk_double::recorded();
  EXPECT_EQ(calls.signing_input, "eyJ9.YWJjZA");
  // "AQID" decodes to 01 02 03. In "_-8" the URL-safe characters stand for 63 and 62, which gives
  // FF EF, and the missing padding is accepted.
  EXPECT_EQ(calls.signature, "\x01\x02\x03\xFF\xEF");
  EXPECT_EQ(calls.key_format, HSDK_KEY_FORMAT_DER_PUBLIC_KEY_INFO);
  // The import gets the DER public key taken out of the certificate, not the certificate text.
  EXPECT_EQ(calls.key_bytes, validation_test::public_key_info(test_pki::instance().baseline()));

  sdk_double::reset();
  ASSERT_EQ(check("", "eyJ9.AQID").code, verified);
  EXPECT_EQ(sdk_double::recorded().signing_input, "eyJ9.") << "an empty body signs the header and the dot";
}

TEST(TokenValidationSdk, NoSdkCallBeforeTheTokenHasItsDot) {
  sdk_double::reset();
  EXPECT_EQ(check("abcd", "nodot").code, token_not_verified);
  // Without a dot the token can't be split into header and signature, so no context is made. The
  // second token has its dot but nothing behind it, and fails with a message of its own.
  EXPECT_EQ(sdk_double::recorded().contexts_made, 0);
  EXPECT_EQ(check("abcd", "eyJ9.").message, "Decoded signature empty");
}

}  // namespace
}  // namespace ZRNConfigManager
