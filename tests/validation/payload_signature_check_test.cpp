// The payload check and key provisioning against an answering requester and the settings
// double, with the clock held still.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "src/util/text_conversions.h"
#include "src/validation/payload_lifetime.h"
#include "tests/support/canned_requester.h"
#include "tests/support/engine_steps.h"
#include "tests/support/fake_clock/fake_clock.h"
#include "tests/support/settings_double/settings_double.h"
#include "tests/validation/test_pki.h"
#include "zrn/return_codes.h"

namespace ZRNConfigManager {
namespace {

namespace store = hlv::settings_double;
using validation_test::make_token;
using validation_test::signing_identity;
using validation_test::test_pki;

// Fits a signed 32-bit integer, whose largest value is 2147483647. The tests that go past that
// limit do it through exp alone, for example with 4102444800.
constexpr std::int64_t now = 1'900'000'000;
const std::string key_path = "/ads/root/publickey";
// The requester is answered and counted by path while the check takes a whole address, so one is
// built from the other and the two can't drift apart.
const std::string key_url = "https://keys.test" + key_path;

// A key answer has an empty signature text: trust in it has to come from the certificate it
// carries.
payload key_answer(const std::string& document) { return payload(to_wide(document), u""); }

payload certificate_answer(const signing_identity& identity) {
  web::json::value document = web::json::value::object();
  document[U("certificate")] = web::json::value::string(identity.certificate_pem);
  return key_answer(document.serialize());
}

std::string window(const std::string& iat, const std::string& exp) {
  return R"({"tessary":{"appSettings":{}},"iat":)" + iat + R"(,"exp":)" + exp + "}";
}

// Each test gets a new requester and manager, while the clock and the settings double are shared
// by the whole program and are set again in SetUp. The usual path is signed_answer() into
// verify(), then a look at the code, the fetch count and the stored key.
class PayloadSignatureCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    hlv::clock::set_fake_utc_seconds(now);
    store::reset();
    requester.answer(key_path, certificate_answer(published));
  }

  // An answer signed by `signer` over `body`.
  static payload signed_answer(const std::string& body, const signing_identity& signer) {
    // The token holds only the header and the signature. The body travels beside it and has to be
    // the very text that was signed.
    return payload(to_wide(body), to_wide(make_token(signer, body)));
  }

  int verify(payload answer) { return store_engine::of(manager).verify_payload_signature(step_context().self(), answer, key_url); }
  int key_fetches() const { return requester.queries(key_path); }
  std::size_t all_queries() const { return requester.paths().size(); }

  const signing_identity& published = test_pki::instance().baseline();
  // Runs from 1899999940 to 1900003600, so the window check passes and the outcome depends on the
  // signature and the key.
  const std::string body = window(std::to_string(now - 60), std::to_string(now + 3600));
  // Declared before the manager, which keeps its address: members are destroyed in reverse order,
  // so the requester outlives its user.
  store_test::canned_requester requester;
  config_store_manager manager{&requester};
};

TEST_F(PayloadSignatureCheck, TheKeyIsFetchedOnlyWhenNoneIsHeldOrTheHeldOneFails) {
  // Made with the same options as the published identity, so the two differ in their keys and not
  // in how their certificates are issued.
  const signing_identity other = test_pki::instance().make_identity();
  const std::string published_key = published.certificate_pem;
  struct row {
    const char* what;
    std::optional<std::string> held;  // the key in the settings store before the check
    bool read_fails;                  // GetPublicKey fails once
    const signing_identity& signer;
    int code;
    int fetches;  // every fetched key is stored, also one that then fails
    // nullopt means that no key is stored, which differs from a stored empty text: the first leads
    // to a fetch, the second is refused at once.
    std::optional<std::string> stored;
  } rows[] = {
      {"none held: fetched once and stored", std::nullopt, false, published, codes::success, 1, published_key},
      {"a valid key held: used without a fetch", published_key, false, published, codes::success, 0, published_key},
      {"an outdated key held: fetched again once and replaced", other.certificate_pem, false, published, codes::success,
       1, published_key},
      {"a held key that cannot be read counts as none", other.certificate_pem, true, published, codes::success, 1,
       published_key},
      {"a fetched key that fails is not fetched again", std::nullopt, false, other, codes::signature_not_valid, 1,
       published_key},
      {"a key fetched again that still fails: one fetch", published_key, false, other, codes::signature_not_valid, 1,
       published_key},
      {"an empty key held: refused without a fetch", std::string(), false, published, codes::signature_not_valid, 0,
       std::string()},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    store::reset();
    // Has to follow the reset, which would wipe the key again. Seeding it doesn't count as a
    // SetPublicKey call, as the row with a valid key held expects none.
    if (r.held) store::set_public_key(*r.held);
    if (r.read_fails) store::fail("GetPublicKey", 1, store::codes::not_found);
    // The requester serves all rows, so its count is compared as a difference. The store is reset
    // for each row, so its call count is compared whole.
    const int fetches_before = key_fetches();
    // With the outdated key held, the first verification fails, the published key is fetched and
    // stored, and the second verification passes: one fetch, one SetPublicKey call, success.
    EXPECT_EQ(verify(signed_answer(body, r.signer)), r.code);
    EXPECT_EQ(key_fetches() - fetches_before, r.fetches);
    EXPECT_EQ(store::call_count("SetPublicKey"), r.fetches);
    EXPECT_EQ(store::public_key(), r.stored);
  }
}

TEST_F(PayloadSignatureCheck, EveryVerificationFailureIsASignatureNotValid) {
  validation_test::certificate_options expired;
  expired.expired = true;
  const signing_identity expired_signer = test_pki::instance().make_identity(expired);
  // The expired certificate is also the published one, so a fetch can't bring a better key and the
  // expiry decides the result.
  requester.answer(key_path, certificate_answer(expired_signer));
  EXPECT_EQ(verify(signed_answer(body, expired_signer)), codes::signature_not_valid);

  payload tampered = signed_answer(body, published);
  // A trailing space leaves the JSON and its window as they were but changes the signed bytes, so
  // only the signature can fail.
  tampered.value_text += u" ";
  store::set_public_key(published.certificate_pem);
  // Replaces the expired certificate answered above. The fetch after the first failure then brings
  // the right key, and the tampered body still fails with it.
  requester.answer(key_path, certificate_answer(published));
  EXPECT_EQ(verify(tampered), codes::signature_not_valid);
}

TEST_F(PayloadSignatureCheck, AnUnsignedAnswerIsRefusedBeforeAnythingElse) {
  // This body would fail the window check as well, so getting signature_missing proves that the
  // signature is looked for first.
  const payload unsigned_answer(to_wide(R"({"no":"window"})"), u"");
  EXPECT_EQ(verify(unsigned_answer), codes::signature_missing);
  EXPECT_TRUE(store::calls().empty());
  EXPECT_EQ(all_queries(), 0u);
}

TEST_F(PayloadSignatureCheck, AnEmptyKeyUrlLeavesNoKey) {
  // Correctly signed and inside its window, with no key held, so the empty address is the only
  // obstacle left.
  payload answer = signed_answer(body, published);
  EXPECT_EQ(store_engine::of(manager).verify_payload_signature(step_context().self(), answer, ""), codes::public_key_unavailable);
  EXPECT_EQ(all_queries(), 0u);
}

TEST_F(PayloadSignatureCheck, AnswersOutsideTheirWindowAreRefusedWithoutAKeyRead) {
  // In turn: no exp, an iat one second ahead, an exp one second past, and a document that isn't an
  // object. Each is correctly signed, so the refusal comes from the window.
  for (const std::string& document : {std::string(R"({"iat":1})"), window(std::to_string(now + 1), "4000000000"),
                                      window("1", std::to_string(now - 1)), std::string("[1,2]")}) {
    EXPECT_EQ(verify(signed_answer(document, published)), codes::outside_validity_window) << document;
  }
  EXPECT_EQ(store::call_count("GetPublicKey"), 0);
  EXPECT_EQ(all_queries(), 0u);
}

TEST_F(PayloadSignatureCheck, AnAnswerValidPast2038IsAccepted) {
  store::set_public_key(published.certificate_pem);
  // Here iat equals the clock, which still counts as inside, and exp is beyond 2147483647, so a
  // 32-bit reading would get it wrong.
  EXPECT_EQ(verify(signed_answer(window(std::to_string(now), "4102444800"), published)), codes::success);
}

TEST_F(PayloadSignatureCheck, KeyAnswersWithoutAStringCertificateLeaveNoKeyAndKeepTheStoredOne) {
  // The held key has to fail against the answer, because a held key that verifies would end the
  // check before the fetch under test.
  const signing_identity old_key = test_pki::instance().make_identity();
  for (const payload& answer : {key_answer(R"({"key":"x"})"), key_answer(R"({"certificate":42})"),
                                key_answer(R"(["certificate"])"), payload()}) {
    // The four answers lack the member, hold a number instead of a string, are an array, and are
    // an empty payload.
    requester.answer(key_path, answer);
    store::set_public_key(old_key.certificate_pem);
    EXPECT_EQ(verify(signed_answer(body, published)), codes::public_key_unavailable);
    EXPECT_EQ(store::public_key(), old_key.certificate_pem);

    // The second round starts without a key, so the check reaches the same fetch by the other
    // route and must leave the store empty.
    store::reset();
    EXPECT_EQ(verify(signed_answer(body, published)), codes::public_key_unavailable);
    EXPECT_EQ(store::public_key(), std::nullopt);
  }
}

TEST(PayloadLifetime, TheWindowIncludesBothEnds) {
  const std::string n = std::to_string(now);
  constexpr payload_lifetime inside = payload_lifetime::inside_window, outside = payload_lifetime::outside_window;
  // A value that is present but not an integer counts as 0. As iat that lies in the past and
  // passes; as exp it has run out and fails, which is why 1900000000.0 is outside. A missing
  // member isn't read as 0: without iat the answer is outside even with a far exp.
  struct row {
    std::string document;
    payload_lifetime expected;
  } rows[] = {
      {window(n, n), inside},
      {window(std::to_string(now - 1), std::to_string(now + 1)), inside},
      {window(std::to_string(now + 1), std::to_string(now + 10)), outside},
      {window(std::to_string(now - 10), std::to_string(now - 1)), outside},
      {window(R"("soon")", std::to_string(now)), inside},  // not an integer: counts as 0
      {window("null", std::to_string(now)), inside},
      {window("1.5", std::to_string(now)), inside},
      {window(n, "null"), outside},
      {window(n, std::to_string(now) + ".0"), outside},
      {window(n, "4102444800"), inside},            // 2100-01-01: past the 32-bit range
      {window(n, "18446744073709551615"), inside},  // beyond 64 bits signed: far future
      {window("-4294967296", n), inside},
      {R"({"exp":4102444800})", outside},
      {R"({"iat":0})", outside},
      {"null", outside},
      {R"("text")", outside},
  };
  for (const row& r : rows) {
    // The time is passed in as an argument, so these cases need neither the fixture nor the held
    // clock.
    EXPECT_EQ(check_payload_lifetime(web::json::value::parse(r.document), now), r.expected) << r.document;
  }
}

}  // namespace
}  // namespace ZRNConfigManager
