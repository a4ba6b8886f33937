#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "src/util/text_conversions.h"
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
using validation_test::make_token;
using validation_test::test_pki;
using validation_test::token_header;

constexpr std::uint16_t caught_failure = 40;
constexpr std::uint16_t caught_exception = 41;

const std::string baseline_body = R"({"tessary":{"appSettings":{"store":"https://store.example/"}},"iat":1,"exp":2})";

struct check {
  std::string body = baseline_body;
  std::string token = make_token(test_pki::instance().baseline(), baseline_body);
  std::string key = test_pki::instance().baseline().certificate_pem;

  int run(std::string* message = nullptr) const {
    failure_trace trace;
    const int code = signature_validator().validate_token(to_wide(body), to_wide(token), to_wide(key));
    if (message != nullptr) {
      *message = trace.text(trace_source::validation, caught_failure, 1)
                     .value_or(trace.text(trace_source::validation, caught_exception, 0).value_or(""));
    }
    return code;
  }
};

TEST(TokenValidation, TheBaselineVerifies) {
  failure_trace trace;
  EXPECT_EQ(check().run(), verified);
  EXPECT_EQ(trace.count(), 0u);
}

TEST(TokenValidation, BodiesOfEveryLengthModuloThreeVerifyWithoutPadding) {
  for (const std::string body : {"", "a", "ab", "abc", "abcd", "{\"x\":\"\xC3\xA9\"}"}) {
    check c;
    c.body = body;
    c.token = make_token(test_pki::instance().baseline(), body);
    EXPECT_EQ(c.run(), verified) << '"' << body << '"';
  }
}

TEST(TokenValidation, EachChangeGivesItsCodeAndMessage) {
  const test_pki& pki = test_pki::instance();
  const std::string good_token = check().token;
  const std::string signature_segment = good_token.substr(good_token.find('.') + 1);
  certificate_options other_subject, expired, untrusted;
  other_subject.subject = {{"CN", "Halvane, Inc"}};
  expired.expired = true;
  untrusted.under_untrusted_root = true;

  struct row {
    const char* what;
    check c;
    int code;
    std::string message;
  };
  auto changed = [](auto change) {
    check c;
    change(c);
    return c;
  };
  const row rows[] = {
      {"body differs by one character", changed([](check& c) { c.body[3] = 'X'; }), token_not_verified,
       "Signature verification failed"},
      {"signed by another key under the right subject",
       changed([&](check& c) { c.token = make_token(pki.make_identity(), baseline_body); }), token_not_verified,
       "Signature verification failed"},
      {"token without a dot", changed([](check& c) { c.token.erase(c.token.find('.'), 1); }), token_not_verified,
       "Invalid signature: missing '.'"},
      {"token ending in a dot", changed([](check& c) { c.token = token_header + "."; }), token_not_verified,
       "Decoded signature empty"},
      {"signature segment starting outside the alphabet",
       changed([&](check& c) { c.token = token_header + ".=" + signature_segment; }), token_not_verified,
       "Decoded signature empty"},
      {"three segments: the middle one is taken as the signature",
       changed([&](check& c) { c.token = token_header + ".e30." + signature_segment; }), token_not_verified,
       "Signature verification failed"},
      {"header changed", changed([&](check& c) { c.token = "eyJhbGciOiJQUzI1NiJ9." + signature_segment; }),
       token_not_verified, "Signature verification failed"},
      {"header holding '-'", changed([&](check& c) { c.token = "ab-d." + signature_segment; }), unexpected_failure,
       "attempt to decode a value not in base64 char set"},
      {"header holding '_'", changed([&](check& c) { c.token = "ab_d." + signature_segment; }), unexpected_failure,
       "attempt to decode a value not in base64 char set"},
      {"certificate with another subject", changed([&](check& c) {
         const auto signer = pki.make_identity(other_subject);
         c.key = signer.certificate_pem;
         c.token = make_token(signer, baseline_body);
       }),
       wrong_subject, "Verify cert chain failed"},
      {"expired certificate", changed([&](check& c) {
         const auto signer = pki.make_identity(expired);
         c.key = signer.certificate_pem;
         c.token = make_token(signer, baseline_body);
       }),
       untrusted_chain, "Verify cert chain failed"},
      {"certificate under an untrusted root", changed([&](check& c) {
         const auto signer = pki.make_identity(untrusted);
         c.key = signer.certificate_pem;
         c.token = make_token(signer, baseline_body);
       }),
       untrusted_chain, "Verify cert chain failed"},
      {"certificate checked before the token: no dot and a bad key", changed([](check& c) {
         c.key = "not a certificate";
         c.token = "nodot";
       }),
       not_a_certificate, "Verify cert chain failed"},
      {"empty key", changed([](check& c) { c.key.clear(); }), not_a_certificate, "Verify cert chain failed"},
  };
  for (const row& r : rows) {
    std::string message;
    EXPECT_EQ(r.c.run(&message), r.code) << r.what;
    EXPECT_EQ(message, r.message) << r.what;
  }
}

TEST(TokenValidation, OnlyTheSignaturePartBeforeAForeignCharacterCounts) {
  const std::string good_token = check().token;
  for (const std::string tail : {"=", "==", ".more.segments", "=.x", " trailing"}) {
    check c;
    c.token = good_token + tail;
    EXPECT_EQ(c.run(), verified) << tail;
  }
}

TEST(TokenValidation, TextsCountUpToTheirFirstNulExceptTheToken) {
  check body_with_nul;
  body_with_nul.body = baseline_body + std::string("\0ignored", 8);
  EXPECT_EQ(body_with_nul.run(), verified);

  check key_with_nul;
  key_with_nul.key += std::string("\0garbage", 8);
  EXPECT_EQ(key_with_nul.run(), verified);

  check token_with_nul;
  token_with_nul.token = token_header + std::string(".\0", 2) + check().token.substr(token_header.size() + 1);
  EXPECT_EQ(token_with_nul.run(), token_not_verified) << "the NUL ends the signature segment at once";
}

TEST(TokenValidation, TextsThatAreNotUtf16AreUnexpectedFailures) {
  const wide_string lone_surrogate = u"abc\xD800";
  const check c;
  const signature_validator validator;
  EXPECT_EQ(validator.validate_token(lone_surrogate, to_wide(c.token), to_wide(c.key)), unexpected_failure);
  EXPECT_EQ(validator.validate_token(to_wide(c.body), lone_surrogate, to_wide(c.key)), unexpected_failure);
  EXPECT_EQ(validator.validate_token(to_wide(c.body), to_wide(c.token), to_wide(c.key) + lone_surrogate),
            unexpected_failure);
}

TEST(TokenValidation, AnyTokenAndBodyGiveACodeAndNeverThrow) {
  const check good;
  const wide_string key = to_wide(good.key);
  std::mt19937 random(1584);
  std::vector<std::pair<wide_string, wide_string>> inputs = {
      {u"", u""},
      {to_wide(good.body), u""},
      {to_wide(good.body), wide_string(1000, u'.')},
      {wide_string(1000, u'.'), to_wide(good.token)},
      {to_wide(std::string(4 * 1024 * 1024, 'x')), to_wide(good.token)},
      {to_wide(good.body), to_wide(token_header + "." + std::string(3 * 1024 * 1024, 'A'))},
      {to_wide(good.body), to_wide(std::string(2 * 1024 * 1024, 'A'))},
  };
  for (int round = 0; round < 200; ++round) {
    wide_string body(random() % 300, u'\0'), token(random() % 300, u'\0');
    for (auto& unit : body) unit = static_cast<char16_t>(random());
    for (auto& unit : token) unit = static_cast<char16_t>(round % 2 ? random() % 128 : random());
    inputs.emplace_back(body, token);
  }
  const signature_validator validator;
  for (const auto& [body, token] : inputs) {
    int code = -1;
    EXPECT_NO_THROW(code = validator.validate_token(body, token, key));
    EXPECT_TRUE(code == unexpected_failure || code == token_not_verified) << code;
  }
}

// The token is made entirely by the openssl command-line tool, so the module's bytes are
// checked against an implementation that shares none of its code.
TEST(TokenValidation, ATokenMadeWithTheOpensslToolVerifies) {
  const test_pki& pki = test_pki::instance();
  const std::string dir = pki.folder() + "/cli";
  std::ofstream(pki.folder() + "/body.json") << baseline_body;
  std::ostringstream script;
  script << "set -e; mkdir -p '" << dir << "'; cd '" << dir << "'\n"
         << "openssl req -new -newkey rsa:2048 -nodes -keyout signer.key -subj '/CN=Halvane, Inc.' -out signer.csr"
            " 2>/dev/null\n"
         << "openssl x509 -req -in signer.csr -CA '" << pki.trusted_root_file() << "' -CAkey '"
         << pki.trusted_root_key_file() << "' -set_serial 4242 -days 30 -sha256 -out signer.pem 2>/dev/null\n"
         << "body64=$(openssl base64 -A < ../body.json | tr -d '=')\n"
         << "printf '%s.%s' '" << token_header << "' \"$body64\" > input\n"
         << "openssl dgst -sha256 -sign signer.key -out signature.bin input\n"
         << "printf '%s.%s' '" << token_header << "' \"$(openssl base64 -A < signature.bin | tr '+/' '-_' | tr -d '=')\""
            " > token\n";
  ASSERT_EQ(std::system(("bash -c \"$(cat <<'SCRIPT'\n" + script.str() + "SCRIPT\n)\"").c_str()), 0);

  auto read = [&](const std::string& name) {
    std::ifstream in(dir + "/" + name);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  check c;
  c.token = read("token");
  c.key = read("signer.pem");
  std::string message;
  EXPECT_EQ(c.run(&message), verified) << message;
  c.body[5] = 'X';
  EXPECT_EQ(c.run(&message), token_not_verified);
  EXPECT_EQ(message, "Signature verification failed");
}

}  // namespace
}  // namespace ZRNConfigManager
