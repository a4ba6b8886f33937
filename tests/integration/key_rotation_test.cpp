// The service rotates its signing key in the middle of a synchronisation: each answer is checked
// with the key text it is verified with, the remembered certificate check of one text never
// standing in for another's. One store after another (a program of its own, so that the
// module reads HLV_FETCH_PARALLELISM for it).
#include <cstdlib>

#include "tests/integration/service_fixture.h"

namespace store_integration {
namespace {

const std::string store_a = "https://store-a.example:443";
const std::string store_b = "https://store-b.example:443";
const std::string store_c = "https://store-c.example:443";
const std::string fresh_document = R"({"tessary":{"catalogue":"fresh"}})";

class KeyRotation : public service_test {
 protected:
  static void SetUpTestSuite() {
    setenv("HLV_FETCH_PARALLELISM", "1", 1);
    service_test::SetUpTestSuite();
  }
};

TEST_F(KeyRotation, EachAnswerIsCheckedWithTheKeyTextItIsVerifiedWith) {
  for (const std::string& store : {store_a, store_b, store_c}) production->set_store(store, other_document);
  std::set<wide_string> stores{to_wide(store_a), to_wide(store_b), to_wide(store_c)};
  ASSERT_EQ(manager->bootstrap_config_store(&stores), codes::success);  // the first key held
  const std::optional<std::string> held_before = stored_document(store_c);

  // From store b on the service signs with a new key and publishes it; store c's answer is
  // still signed with the old one.
  service::signing_identity_options options;
  production->add_signing_identity("rotated", options);
  production->publish_key("rotated");
  service::scenario rotated;
  rotated.signer = "rotated";
  production->set_scenario("store", rotated, store_b);
  service::scenario old_key;
  old_key.signer = "primary";
  production->set_scenario("store", old_key, store_c);
  for (const std::string& store : {store_a, store_b, store_c}) production->set_store(store, fresh_document);
  production->clear_requests();

  EXPECT_EQ(manager->bootstrap_config_store(&stores), codes::success);
  // a with the key held; b with the key fetched after it failed with the old one; c fails with
  // the new one, and with it fetched once more, and keeps its stored block.
  EXPECT_NE(stored_document(store_a)->find("fresh"), std::string::npos);
  EXPECT_NE(stored_document(store_b)->find("fresh"), std::string::npos);
  EXPECT_EQ(stored_document(store_c), held_before);
  EXPECT_EQ(production->count_requests("publickey"), 2u);
  wide_string key;
  ASSERT_EQ(settings->GetPublicKey(selectors::managed, &key), 0);
  EXPECT_EQ(to_utf8(key), production->certificate_pem("rotated"));
}

}  // namespace
}  // namespace store_integration
