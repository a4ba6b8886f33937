// The payload check and key provisioning against an answering requester and the settings
// double, with the clock held still.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>

#include "src/util/text_conversions.h"
#include "src/validation/payload_lifetime.h"
#include "tests/support/config_store_manager_internals.h"
#include "tests/support/fake_clock/fake_clock.h"
#include "tests/support/settings_double/settings_double.h"
#include "tests/validation/test_pki.h"
#include "zrn/return_codes.h"

namespace ZRNConfigManager {
namespace {

namespace store = hlv::settings_double;
using internals = config_store_manager_internals;
using validation_test::make_token;
using validation_test::signing_identity;
using validation_test::test_pki;

constexpr std::int64_t now = 1'900'000'000;
const std::string key_url = "https://keys.test/ads/root/publickey";

// Answers every query with the payload set for its URI; counts the queries.
class answering_requester : public IRequester {
 public:
  payload query_async(web::uri uri) override {
    std::lock_guard<std::mutex> hold(mutex_);
    ++queries_[uri.to_string()];
    const auto found = answers_.find(uri.to_string());
    return found == answers_.end() ? payload() : found->second;
  }

  void answer(const std::string& uri, const payload& p) { answers_[uri] = p; }
  int queries(const std::string& uri) const {
    const auto found = queries_.find(uri);
    return found == queries_.end() ? 0 : found->second;
  }
  int all_queries() const {
    int total = 0;
    for (const auto& entry : queries_) total += entry.second;
    return total;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, payload> answers_;
  std::map<std::string, int> queries_;
};

payload key_answer(const std::string& document) { return payload(to_wide(document), u""); }

payload certificate_answer(const signing_identity& identity) {
  web::json::value document = web::json::value::object();
  document[U("certificate")] = web::json::value::string(identity.certificate_pem);
  return key_answer(document.serialize());
}

std::string window(const std::string& iat, const std::string& exp) {
  return R"({"tessary":{"appSettings":{}},"iat":)" + iat + R"(,"exp":)" + exp + "}";
}

class PayloadSignatureCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    hlv::clock::set_fake_utc_seconds(now);
    store::reset();
    requester.answer(key_url, certificate_answer(published));
  }

  // An answer signed by `signer` over `body`.
  static payload signed_answer(const std::string& body, const signing_identity& signer) {
    return payload(to_wide(body), to_wide(make_token(signer, body)));
  }

  int verify(payload answer) { return internals::verify_payload_signature(manager, answer, key_url); }
  int key_fetches() const { return requester.queries(key_url); }

  const signing_identity& published = test_pki::instance().baseline();
  const std::string body = window(std::to_string(now - 60), std::to_string(now + 3600));
  answering_requester requester;
  config_store_manager manager{&requester};
};

TEST_F(PayloadSignatureCheck, NoKeyStoredFetchesOnceAndStoresIt) {
  EXPECT_EQ(verify(signed_answer(body, published)), codes::success);
  EXPECT_EQ(key_fetches(), 1);
  EXPECT_EQ(store::call_count("SetPublicKey"), 1);
  EXPECT_EQ(store::public_key(), published.certificate_pem);
}

TEST_F(PayloadSignatureCheck, AStoredValidKeyIsUsedWithoutAFetch) {
  store::set_public_key(published.certificate_pem);
  EXPECT_EQ(verify(signed_answer(body, published)), codes::success);
  EXPECT_EQ(requester.all_queries(), 0);
  EXPECT_EQ(store::call_count("SetPublicKey"), 0);
}

TEST_F(PayloadSignatureCheck, AnOutdatedStoredKeyIsRefetchedOnceAndReplaced) {
  store::set_public_key(test_pki::instance().make_identity().certificate_pem);
  EXPECT_EQ(verify(signed_answer(body, published)), codes::success);
  EXPECT_EQ(key_fetches(), 1);
  EXPECT_EQ(store::public_key(), published.certificate_pem);
}

TEST_F(PayloadSignatureCheck, AFreshKeyThatFailsIsNotFetchedAgain) {
  const signing_identity other = test_pki::instance().make_identity();
  EXPECT_EQ(verify(signed_answer(body, other)), codes::signature_not_valid);
  EXPECT_EQ(key_fetches(), 1);
  EXPECT_EQ(store::public_key(), published.certificate_pem) << "a fetched key is stored even when it then fails";
}

TEST_F(PayloadSignatureCheck, ARefetchedKeyThatStillFailsGivesFifteenAfterOneFetch) {
  store::set_public_key(published.certificate_pem);
  EXPECT_EQ(verify(signed_answer(body, test_pki::instance().make_identity())), codes::signature_not_valid);
  EXPECT_EQ(key_fetches(), 1);
}

TEST_F(PayloadSignatureCheck, EveryVerificationFailureBecomesFifteen) {
  validation_test::certificate_options expired;
  expired.expired = true;
  const signing_identity expired_signer = test_pki::instance().make_identity(expired);
  requester.answer(key_url, certificate_answer(expired_signer));
  EXPECT_EQ(verify(signed_answer(body, expired_signer)), codes::signature_not_valid);

  payload tampered = signed_answer(body, published);
  tampered.value_text += u" ";
  store::set_public_key(published.certificate_pem);
  requester.answer(key_url, certificate_answer(published));
  EXPECT_EQ(verify(tampered), codes::signature_not_valid);
}

TEST_F(PayloadSignatureCheck, AnUnsignedAnswerIsRefusedBeforeAnythingElse) {
  const payload unsigned_answer(to_wide(R"({"no":"window"})"), u"");
  EXPECT_EQ(verify(unsigned_answer), codes::signature_missing);
  EXPECT_TRUE(store::calls().empty());
  EXPECT_EQ(requester.all_queries(), 0);
}

TEST_F(PayloadSignatureCheck, AnEmptyKeyUrlGivesFourteen) {
  payload answer = signed_answer(body, published);
  EXPECT_EQ(internals::verify_payload_signature(manager, answer, ""), codes::public_key_unavailable);
  EXPECT_EQ(requester.all_queries(), 0);
}

TEST_F(PayloadSignatureCheck, AnswersOutsideTheirWindowGiveNineteenWithoutAKeyRead) {
  for (const std::string& document : {std::string(R"({"iat":1})"), window(std::to_string(now + 1), "4000000000"),
                                      window("1", std::to_string(now - 1)), std::string("[1,2]")}) {
    EXPECT_EQ(verify(signed_answer(document, published)), codes::outside_validity_window) << document;
  }
  EXPECT_EQ(store::call_count("GetPublicKey"), 0);
  EXPECT_EQ(requester.all_queries(), 0);
}

TEST_F(PayloadSignatureCheck, AnAnswerValidPast2038IsAccepted) {
  store::set_public_key(published.certificate_pem);
  EXPECT_EQ(verify(signed_answer(window(std::to_string(now), "4102444800"), published)), codes::success);
}

TEST_F(PayloadSignatureCheck, KeyAnswersWithoutAStringCertificateGiveFourteenAndKeepTheStoredKey) {
  const signing_identity old_key = test_pki::instance().make_identity();
  for (const payload& answer : {key_answer(R"({"key":"x"})"), key_answer(R"({"certificate":42})"),
                                key_answer(R"(["certificate"])"), payload()}) {
    requester.answer(key_url, answer);
    store::set_public_key(old_key.certificate_pem);
    EXPECT_EQ(verify(signed_answer(body, published)), codes::public_key_unavailable);
    EXPECT_EQ(store::public_key(), old_key.certificate_pem);

    store::reset();
    EXPECT_EQ(verify(signed_answer(body, published)), codes::public_key_unavailable);
    EXPECT_EQ(store::public_key(), std::nullopt);
  }
}

TEST_F(PayloadSignatureCheck, AKeyHeldButEmptyGivesFifteenWithoutAFetch) {
  store::set_public_key("");
  EXPECT_EQ(verify(signed_answer(body, published)), codes::signature_not_valid);
  EXPECT_EQ(requester.all_queries(), 0);
}

TEST_F(PayloadSignatureCheck, AKeyReadFailureCountsAsNoKeyHeld) {
  store::set_public_key(test_pki::instance().make_identity().certificate_pem);
  store::fail("GetPublicKey", 1, store::codes::not_found);
  EXPECT_EQ(verify(signed_answer(body, published)), codes::success);
  EXPECT_EQ(key_fetches(), 1);
}

TEST(PayloadLifetime, TheWindowIncludesBothEnds) {
  hlv::clock::set_fake_utc_seconds(now);
  const std::string n = std::to_string(now);
  struct row {
    std::string document;
    int expected;
  } rows[] = {
      {window(n, n), 0},
      {window(std::to_string(now - 1), std::to_string(now + 1)), 0},
      {window(std::to_string(now + 1), std::to_string(now + 10)), 8},
      {window(std::to_string(now - 10), std::to_string(now - 1)), 8},
      {window(R"("soon")", std::to_string(now)), 0},  // not an integer: counts as 0
      {window("null", std::to_string(now)), 0},
      {window("1.5", std::to_string(now)), 0},
      {window(n, "null"), 8},
      {window(n, std::to_string(now) + ".0"), 8},
      {window(n, "4102444800"), 0},                 // 2100-01-01: past the 32-bit range
      {window(n, "18446744073709551615"), 0},       // beyond 64 bits signed: far future
      {window("-4294967296", n), 0},
      {R"({"exp":4102444800})", 8},
      {R"({"iat":0})", 8},
      {"null", 8},
      {R"("text")", 8},
  };
  for (const row& r : rows) {
    EXPECT_EQ(check_payload_lifetime(web::json::value::parse(r.document)), r.expected) << r.document;
  }
}

}  // namespace
}  // namespace ZRNConfigManager
