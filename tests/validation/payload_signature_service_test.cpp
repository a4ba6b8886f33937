// The payload check end to end: answers and keys from the local HTTPS service over real
// TLS, the key kept in the real settings store in a temporary file. Key fetches are
// counted in the service's request log.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "src/util/text_conversions.h"
#include "src/outside/settings_interface.h"
#include "src/store/service_endpoint.h"
#include "tests/client/service_fixture.h"
#include "tests/support/engine_steps.h"
#include "tests/support/temporary_folder.h"
#include "zrn/return_codes.h"

namespace ZRNConfigManager {
namespace {

using hlv::local_service::scenario;
using hlv::local_service::signature_mode;
namespace selectors = Settings::selectors;

// The same address registers the settings with the service and asks for them in
// check_store_answer().
const std::string store_url = "https://store.example.test/";

// Each test starts with "primary" published, no key stored and an empty request log. It changes
// one of these or sets a scenario, runs check_store_answer(), and reads the result from the code,
// the number of key requests and the stored key.
class PayloadSignatureService : public testing::service_test {
 protected:
  static void SetUpTestSuite() {
    static const hlv::testing::temporary_folder folder("payload-check");  // the store is opened once
    // Has to be set before the store is first used, which happens when the first fixture object is
    // set up. The folder is static so that it outlasts every test of the suite.
    setenv("HLV_SETTINGS_STORE", folder.file("settings.db").c_str(), 1);
    service_test::SetUpTestSuite();
    service().add_signing_identity("rotated", {});
    service().add_signing_identity("other", {});
  }

  void SetUp() override {
    service_test::SetUp();
    // Published anew for each test, because one of them publishes "other" and the service is
    // shared by the suite.
    service().publish_key("primary");
    service().set_store(store_url, R"({"tessary":{"appSettings":{"feature":"on"}}})");
    forget_stored_key();
    // Comes last, so that key_requests() counts only what the test itself causes.
    service().clear_requests();
  }

  // The store has no operation that removes the key; a fresh start needs one.
  void forget_stored_key() {
    std::string path;
    ASSERT_EQ(store->GetStorePath(&path), 0);
    wide_string ignored;
    store->GetPublicKey(selectors::managed, &ignored);  // opens the file, creating it on first use
    sqlite3* db = nullptr;
    // A second connection to the file that the store works on, closed again before the test body
    // runs.
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // Waits up to five seconds for a lock held by the store's connection, where SQLite would
    // otherwise report a busy database at once.
    sqlite3_busy_timeout(db, 5000);
    // Removes the rows and keeps the table. The table has to exist by now, which the read through
    // the store above takes care of.
    EXPECT_EQ(sqlite3_exec(db, "DELETE FROM public_key", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }

  std::optional<std::string> stored_key() {
    wide_string key;
    // Any non-zero status counts as no key, so a failed read and an absent key look the same to
    // the tests.
    if (store->GetPublicKey(selectors::managed, &key) != 0) return std::nullopt;
    return to_utf8(key);
  }
  // Stores the certificate of an identity the service knows, in the same PEM form that
  // stored_key() is compared with.
  void store_key(const std::string& identity) {
    store->SetPublicKey(selectors::managed, to_wide(service().certificate_pem(identity)));
  }

  // Fetches the signed settings from the service first and then hands them to the check, which
  // asks the service for the key only if it needs one. The key address comes from the service's
  // current origin.
  int check_store_answer() {
    payload answer = manager.requester->query_async(store_uri(store_url));
    EXPECT_TRUE(answer.has_value());
    const std::string key_url = make_service_endpoint(service().origin()).public_key_url;
    return store_engine::of(manager).verify_payload_signature(step_context().self(), answer, key_url);
  }
  std::size_t key_requests() const { return service().count_requests("publickey"); }

  Settings::SettingsInterface* store = Settings::SettingsInterface::GetSettingsSharedObject();
  config_store_manager manager;
};

TEST_F(PayloadSignatureService, NoKeyStoredFetchesOnce) {
  // No key is held, so the published one is fetched, stored and used, and that first verification
  // already passes.
  EXPECT_EQ(check_store_answer(), codes::success);
  EXPECT_EQ(key_requests(), 1u);
  EXPECT_EQ(stored_key(), service().certificate_pem("primary"));
}

TEST_F(PayloadSignatureService, AStoredValidKeyNeedsNoRequest) {
  store_key("primary");
  EXPECT_EQ(check_store_answer(), codes::success);
  EXPECT_EQ(key_requests(), 0u);
}

TEST_F(PayloadSignatureService, AnOutdatedKeyIsRefetchedExactlyOnceAndReplaced) {
  // The answer doesn't verify with "rotated", so the check fetches "primary", stores it over the
  // old key and verifies again.
  store_key("rotated");
  EXPECT_EQ(check_store_answer(), codes::success);
  EXPECT_EQ(key_requests(), 1u);
  EXPECT_EQ(stored_key(), service().certificate_pem("primary"));
}

TEST_F(PayloadSignatureService, AFreshKeyThatFailsIsRefusedWithoutASecondFetch) {
  service().publish_key("other");
  scenario signed_by_primary;
  // The answer is signed by "primary" while the service publishes "other", so the fetched key
  // can't match. As it has just been fetched, the check stops there.
  signed_by_primary.signer = "primary";
  service().set_scenario("store", signed_by_primary);
  EXPECT_EQ(check_store_answer(), codes::signature_not_valid);
  EXPECT_EQ(key_requests(), 1u);
}

TEST_F(PayloadSignatureService, AKeyAnswerWithoutCertificateLeavesNoKeyAndKeepsTheStoredOne) {
  // A key that fails is stored first, so that the check goes on to the fetch and meets the answer
  // without a certificate.
  store_key("rotated");
  scenario no_certificate;
  no_certificate.body = R"({"key":"none"})";
  service().set_scenario("publickey", no_certificate);
  EXPECT_EQ(check_store_answer(), codes::public_key_unavailable);
  EXPECT_EQ(key_requests(), 1u);
  EXPECT_EQ(stored_key(), service().certificate_pem("rotated"));
}

TEST_F(PayloadSignatureService, AnUnsignedAnswerIsRefusedBeforeAnyKeyRequest) {
  scenario unsigned_answer;
  unsigned_answer.signature = signature_mode::missing;
  service().set_scenario("store", unsigned_answer);
  EXPECT_EQ(check_store_answer(), codes::signature_missing);
  EXPECT_EQ(key_requests(), 0u);
  // The store is still empty, so the refusal came before key provisioning had stored anything.
  EXPECT_EQ(stored_key(), std::nullopt);
}

TEST_F(PayloadSignatureService, ACorruptSignatureIsRefusedAfterOneRefetch) {
  // The check can't tell an outdated key from a damaged signature. It fetches once, gets the same
  // key again, and refuses after the second failure.
  store_key("primary");
  scenario corrupt;
  corrupt.signature = signature_mode::corrupt;
  service().set_scenario("store", corrupt);
  EXPECT_EQ(check_store_answer(), codes::signature_not_valid);
  EXPECT_EQ(key_requests(), 1u);
}

TEST_F(PayloadSignatureService, AnAnswerValidPast2038IsAccepted) {
  scenario far_future;
  // Greater than 2147483647, so the value has to pass from the service's JSON to the comparison
  // without being cut to 32 bits.
  far_future.exp = 4102444800;  // 2100-01-01
  service().set_scenario("store", far_future);
  EXPECT_EQ(check_store_answer(), codes::success);
}

TEST_F(PayloadSignatureService, AnExpiredAnswerIsRefusedWithoutAKeyRequest) {
  scenario stale;
  // Long past, so the window check refuses the answer before a key is looked for.
  stale.exp = 1'000'000'000;
  service().set_scenario("store", stale);
  EXPECT_EQ(check_store_answer(), codes::outside_validity_window);
  EXPECT_EQ(key_requests(), 0u);
}

}  // namespace
}  // namespace ZRNConfigManager
