/*
 * Feeds certificate texts to signature_validator::validate_certificate and compares the returned
 * code, and where it matters the message or trust error bits that the check leaves in the trace.
 * The certificates come from the shared test_pki, which issues variants of its accepted baseline
 * from a certificate_options. A failure_trace has to exist before the check it observes, because
 * it reads back what was captured while it was open. The trusted roots and the SSL_CERT_FILE
 * variable belong to the whole process, so a test that changes the variable must put it back for
 * the tests after it.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "src/outside/certificate_functions.h"
#include "src/validation/signature_validator.h"
#include "src/validation/validation_codes.h"
#include "tests/validation/failure_trace.h"
#include "tests/validation/test_pki.h"

namespace ZRNConfigManager {
namespace {

using namespace validation_codes;

using tracing::trace_source;
using validation_test::certificate_options;
using validation_test::failure_trace;
using validation_test::test_pki;

// Record numbers within the validation trace source. The tests read the failure message from
// argument 1 of record 16 and the trust error bits from argument 0 of record 14.
constexpr std::uint16_t caught_failure = 16;
constexpr std::uint16_t chain_trust_error = 14;

// The text must contain `from`: otherwise find gives npos and replace throws std::out_of_range, so
// a test cannot go on with an undamaged text by mistake.
std::string replace_first(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

// The Base64 body of a PEM block, without its header and footer lines.
std::string pem_body(const std::string& pem) {
  // Skips the header by starting after the first line break. The second argument of substr is a
  // length, hence the subtraction of start; the line break before the footer stays in the result.
  const std::size_t start = pem.find('\n') + 1;
  return pem.substr(start, pem.find("-----END") - start);
}

// The pairs are attribute name and value. A vector keeps their order and allows repeats, which the
// case with two common names needs; an empty list stands for a subject with no name at all.
certificate_options with_subject(std::vector<std::pair<std::string, std::string>> subject) {
  certificate_options options;
  options.subject = std::move(subject);
  return options;
}

// Besides the code, this pins that an accepted certificate writes no record at level 1, so a
// record at that level can be read as a sign of failure.
TEST(CertificateValidation, TheBaselineIsAccepted) {
  failure_trace trace;
  EXPECT_EQ(signature_validator().validate_certificate(test_pki::instance().baseline().certificate_pem), verified);
  EXPECT_EQ(trace.count(), 0u);
}

TEST(CertificateValidation, EachDeparturePicksItsCodeAndMessage) {
  const test_pki& pki = test_pki::instance();
  const std::string good = pki.baseline().certificate_pem;
  certificate_options expired, self_signed, untrusted, oversized;
  expired.expired = true;
  self_signed.self_signed = true;
  untrusted.under_untrusted_root = true;
  // The padding alone exceeds the 4096 bytes that the row below names, so the case does not depend
  // on how large the rest of the certificate is.
  oversized.padding = 4200;
  // The length is given because the constructor would otherwise stop at the NUL and yield exactly
  // the accepted name: 13 characters, the NUL and 4 more make 18.
  std::string name_with_nul("Halvane, Inc.\0evil", 18);

  // The code alone does not tell the cases apart: not_a_certificate goes with two different
  // messages, one for a failed PEM conversion and one for DER bytes that hold no certificate. The
  // message column pins which step refused the text.
  struct row {
    const char* what;
    std::string text;
    int code;
    const char* message;
  } rows[] = {
      {"subject without its final full stop", pki.make_identity(with_subject({{"CN", "Halvane, Inc"}})).certificate_pem,
       wrong_subject, "Verify certificate subject name failed"},
      {"subject in lower case", pki.make_identity(with_subject({{"CN", "halvane, inc."}})).certificate_pem,
       wrong_subject, "Verify certificate subject name failed"},
      {"subject with a trailing space", pki.make_identity(with_subject({{"CN", "Halvane, Inc. "}})).certificate_pem,
       wrong_subject, "Verify certificate subject name failed"},
      {"the expected name as a prefix before a NUL",
       pki.make_identity(with_subject({{"CN", name_with_nul}})).certificate_pem, wrong_subject,
       "Verify certificate subject name failed"},
      {"the common name wins over the organisation",
       pki.make_identity(with_subject({{"O", "Halvane, Inc."}, {"CN", "Someone Else"}})).certificate_pem, wrong_subject,
       "Verify certificate subject name failed"},
      {"no name at all", pki.make_identity(with_subject({})).certificate_pem, wrong_subject,
       "Verify certificate subject name failed"},
      {"expired", pki.make_identity(expired).certificate_pem, untrusted_chain, "Verify certificate chain failed"},
      {"self-signed", pki.make_identity(self_signed).certificate_pem, untrusted_chain,
       "Verify certificate chain failed"},
      {"under an untrusted root", pki.make_identity(untrusted).certificate_pem, untrusted_chain,
       "Verify certificate chain failed"},
      {"DER over 4096 bytes", pki.make_identity(oversized).certificate_pem, not_a_certificate,
       "Convert from PEM to DER failed"},
      {"no PEM header", pem_body(good), not_a_certificate, "Convert from PEM to DER failed"},
      {"damaged Base64", replace_first(good, "\nMII", "\nM!I"), not_a_certificate, "Convert from PEM to DER failed"},
      {"cut short", good.substr(0, good.size() / 2), not_a_certificate, "Convert from PEM to DER failed"},
      {"empty", "", not_a_certificate, "Convert from PEM to DER failed"},
      {"PEM of a public key", validation_test::public_key_pem(pki.baseline()), not_a_certificate,
       "Get certificate failed"},
      {"PEM of text", "-----BEGIN CERTIFICATE-----\naGVsbG8gd29ybGQ=\n-----END CERTIFICATE-----\n", not_a_certificate,
       "Get certificate failed"},
  };
  // A new trace for each row, because text() returns the last matching record: with a shared one,
  // a row that traced nothing could pass on the message of the row before. With no record at all
  // the optional is empty and compares unequal to the message.
  for (const row& r : rows) {
    failure_trace trace;
    EXPECT_EQ(signature_validator().validate_certificate(r.text), r.code) << r.what;
    EXPECT_EQ(trace.text(trace_source::validation, caught_failure, 1), r.message) << r.what;
  }
}

TEST(CertificateValidation, DisplayNameFallsBackFromCommonNameToUnitToOrganisationToEmail) {
  const test_pki& pki = test_pki::instance();
  // The accepted name sits in a different attribute each time, so acceptance shows which attribute
  // was chosen. The unit wins over an organisation with another name, a country is passed over,
  // and of two common names the first counts.
  const std::vector<std::pair<std::string, std::string>> subjects[] = {
      {{"O", "Halvane, Inc."}},
      {{"OU", "Halvane, Inc."}, {"O", "Halvane Holdings"}},
      {{"emailAddress", "Halvane, Inc."}, {"C", "US"}},
      {{"C", "US"}, {"CN", "Halvane, Inc."}, {"CN", "Second"}},
  };
  for (const auto& subject : subjects) {
    EXPECT_EQ(signature_validator().validate_certificate(pki.make_identity(with_subject(subject)).certificate_pem),
              verified)
        << subject.front().first;
  }
}

// Both checks return untrusted_chain, so the reasons can be told apart only by the bits in the
// trace.
TEST(CertificateValidation, TheTrustErrorsAreTraced) {
  certificate_options expired;
  expired.expired = true;
  failure_trace trace;
  ASSERT_EQ(signature_validator().validate_certificate(test_pki::instance().make_identity(expired).certificate_pem),
            untrusted_chain);
  // The trace holds the bit set as a signed 32-bit integer; it is cast back to unsigned before the
  // bits are masked.
  const auto error_status = trace.integer(trace_source::validation, chain_trust_error, 0);
  ASSERT_TRUE(error_status.has_value());
  EXPECT_NE(static_cast<std::uint32_t>(*error_status) & hlv::certificates::trust_error::not_time_valid, 0u);

  // The copy keeps the expired flag, so this certificate has two faults at once and both bits must
  // show up in one value.
  certificate_options expired_and_untrusted = expired;
  expired_and_untrusted.under_untrusted_root = true;
  ASSERT_EQ(signature_validator().validate_certificate(
                test_pki::instance().make_identity(expired_and_untrusted).certificate_pem),
            untrusted_chain);
  // The trace still holds the record of the first check; integer() returns the last match, which
  // is the one of this second check.
  const auto both = static_cast<std::uint32_t>(*trace.integer(trace_source::validation, chain_trust_error, 0));
  EXPECT_NE(both & hlv::certificates::trust_error::not_time_valid, 0u) << "every error counts, not only the first";
  EXPECT_NE(both & hlv::certificates::trust_error::partial_chain, 0u);
}

TEST(CertificateValidation, TheTrustedRootsAreLoadedOncePerProcess) {
  const test_pki& pki = test_pki::instance();
  // This check makes sure the roots are loaded before the variable changes. It is an ASSERT placed
  // before setenv, so an early return leaves the environment untouched.
  ASSERT_EQ(signature_validator().validate_certificate(pki.baseline().certificate_pem), verified);
  setenv("SSL_CERT_FILE", (pki.folder() + "/no-such-file.pem").c_str(), 1);
  // A newly issued certificate is used, since a result remembered for the baseline text could hide
  // that the roots were read again from the missing file.
  EXPECT_EQ(signature_validator().validate_certificate(pki.make_identity().certificate_pem), verified);
  // Reached even if the check above fails, because EXPECT does not leave the test.
  setenv("SSL_CERT_FILE", pki.trust_store_file().c_str(), 1);
}

TEST(CertificateValidation, ManyCertificatesInTurnAreEachCheckedRight) {
  // More certificates than any cache holds, then the first again.
  const test_pki& pki = test_pki::instance();
  certificate_options untrusted;
  untrusted.under_untrusted_root = true;
  std::vector<std::pair<std::string, int>> texts;
  // Even numbers are untrusted and odd ones good, six of each. Neighbours have opposite verdicts,
  // so an answer taken from the wrong entry shows up.
  for (int i = 0; i < 12; ++i) {
    texts.emplace_back(i % 2 ? pki.make_identity().certificate_pem : pki.make_identity(untrusted).certificate_pem,
                       i % 2 ? verified : untrusted_chain);
  }
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& [text, code] : texts) EXPECT_EQ(signature_validator().validate_certificate(text), code);
  }
}

TEST(CertificateValidation, AnyTextGetsAKnownCertificateVerdict) {
  const std::string good = test_pki::instance().baseline().certificate_pem;
  // A fixed seed gives the same random numbers on each run, so the round number in a failure
  // message is enough to find the case again.
  std::mt19937 random(509);
  for (int round = 0; round < 300; ++round) {
    std::string text;
    switch (round % 3) {
      case 0:  // random bytes
        // The length runs from 0 to 1999, so an empty text is possible.
        text.resize(random() % 2000);
        for (char& c : text) c = static_cast<char>(random());
        break;
      case 1:  // the certificate with a few bytes changed
        text = good;
        // The three positions may coincide and a new byte may equal the old one, which is one
        // reason why verified is an allowed answer below.
        for (int i = 0; i < 3; ++i) text[random() % text.size()] = static_cast<char>(random());
        break;
      default:  // a PEM frame around random Base64
        text = "-----BEGIN CERTIFICATE-----\n";
        // The length is drawn once, in the initialiser; drawn in the condition it would change on
        // every step. The 65 choices are the 64 Base64 characters and a line break.
        for (std::size_t i = 0, n = random() % 3000; i < n; ++i)
          text.push_back("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/\n"[random() % 65]);
        text += "\n-----END CERTIFICATE-----\n";
    }
    const int code = signature_validator().validate_certificate(text);
    EXPECT_TRUE(code == verified || code == not_a_certificate || code == wrong_subject || code == untrusted_chain)
        << "round " << round << " gave " << code;
  }
  // Neither text has a PEM header: one is 8 MiB of valid Base64 characters, the other consists of
  // NUL bytes, which must not be mistaken for an empty or shorter text with another verdict.
  EXPECT_EQ(signature_validator().validate_certificate(std::string(8 * 1024 * 1024, 'A')), not_a_certificate);
  EXPECT_EQ(signature_validator().validate_certificate(std::string(1000, '\0')), not_a_certificate);
}

}  // namespace
}  // namespace ZRNConfigManager
