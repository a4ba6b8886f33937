// The key texts of the table, published by the local service, against a forged claimant
// document: end to end through TLS and the real settings store, a body signed by any key in
// the text other than the leaf of a text that passes its check is refused (15) and changes
// nothing stored.
#include <ctime>

#include "src/validation/validation_codes.h"
#include "tests/integration/service_fixture.h"
#include "tests/validation/key_text_cases.h"
#include "tests/validation/test_pki.h"

namespace store_integration {
namespace {

using validation_test::key_text_cases;
using validation_test::test_pki;

const std::string store = "https://victim.example:443";
const std::string forged_claimant =
    R"({"tessary":{"useForAppConfig":true,"appSettings":{"windows":{"root":{"proxy":"attacker.example"}}}}})";

class KeyTexts : public service_test {
 protected:
  static void SetUpTestSuite() {
    service_test::SetUpTestSuite();
    // The signers of the table chain to the test PKI's root, the service's TLS to its own.
    test_pki::instance().trust_also(service::process_pki().trusted_root_file);
  }

  void SetUp() override {
    service_test::SetUp();
    const auto& genuine = test_pki::instance().baseline();
    production->add_signing_key("genuine", validation_test::private_key_pem(genuine), genuine.certificate_pem);
    production->publish_key("genuine");
  }

  // The store holds the genuine, non-claiming configuration of the store and the genuine key;
  // nothing claims the app settings.
  void store_genuine_state() {
    for (const std::string& url : stored_stores()) settings->RemoveBlocks(3, to_wide(url));
    settings->ResetPathMapping(3);
    const std::int64_t issued = std::time(nullptr) - 120;
    const std::string document = R"({"iat":)" + std::to_string(issued) + R"(,"exp":)" + std::to_string(issued + 7200) +
                                 R"(,"tessary":{"useForAppConfig":false,"appSettings":{"windows":{}}}})";
    ASSERT_EQ(settings->AddBlockToList(3, 0, u"\\company\\sites", block_name(store), 1, to_wide(document)), 0);
    ASSERT_EQ(settings->SetPublicKey(3, to_wide(test_pki::instance().baseline().certificate_pem)), 0);
  }

  // The service publishes `text` and answers the store with the forged claimant document,
  // signed by `signer`.
  void serve_forgery(const std::string& text, const validation_test::signing_identity& signer) {
    production->add_signing_key("forger", validation_test::private_key_pem(signer), text);
    production->publish_key("forger");
    production->set_store(store, forged_claimant);
    service::scenario forged;
    forged.signer = "forger";
    production->set_scenario("store", forged);
  }
};

TEST_F(KeyTexts, AForgedClaimantVerifiesOnlyWithTheLeafOfATextThatPasses) {
  const auto& genuine_key = test_pki::instance().baseline().key;
  for (const auto& row : key_text_cases()) {
    for (std::size_t signer = 0; signer < row.keys.size(); ++signer) {
      // A body the genuine key signed is no forgery: the stored genuine key verifies it.
      if (row.keys[signer].key == genuine_key) continue;
      SCOPED_TRACE(row.what + ", body signed by key " + std::to_string(signer));
      store_genuine_state();
      const auto before = stored_document(store);
      serve_forgery(row.text, row.keys[signer]);
      const bool genuine_signer = row.code == ZRNConfigManager::validation_codes::verified && signer == 0;
      EXPECT_EQ(manager->bootstrap_config_store_by_store(to_wide(store)),
                genuine_signer ? codes::success : codes::signature_not_valid);
      if (genuine_signer) {
        EXPECT_TRUE(applied(store));
      } else {
        EXPECT_EQ(stored_document(store), before);
        EXPECT_EQ(app_settings_mapping(), "");
        EXPECT_EQ(stored_stores(), std::set<std::string>{store});
      }
    }
  }
}

// The attack as found: the key text holds the genuine certificate under another label and
// then the attacker's, and it is already the stored key.
TEST_F(KeyTexts, TheRelabelledGenuineCertificateStoredAsTheKeyLetsNothingThrough) {
  for (const auto& row : key_text_cases()) {
    if (row.what.find("labelled") == std::string::npos) continue;
    SCOPED_TRACE(row.what);
    store_genuine_state();
    const auto before = stored_document(store);
    ASSERT_EQ(settings->SetPublicKey(3, to_wide(row.text)), 0);
    serve_forgery(row.text, row.keys[0]);
    EXPECT_EQ(manager->bootstrap_config_store_by_store(to_wide(store)), codes::signature_not_valid);
    EXPECT_EQ(stored_document(store), before);
    EXPECT_EQ(app_settings_mapping(), "");
  }
}

}  // namespace
}  // namespace store_integration
