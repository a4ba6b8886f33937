// Discovery and the e-mail bootstrap through the local service.
#include "tests/integration/service_fixture.h"

namespace store_integration {
namespace {

using DiscoveryByEmail = service_test;

const std::string store_a = "https://store-a.example:443";
const std::string store_b = "https://store-b.example:443";
const std::string store_c = "https://store-c.example:443";

// The request path shows which domain was asked for; the caller's text cannot leave the
// domain segment.
TEST_F(DiscoveryByEmail, AsksForTheTextAfterTheLastSeparatorAsOneSegment) {
  // The domain is what follows the last @, or the whole text if there is none; an empty one still
  // sends a request. Separators are escaped, so "../publickey?x#y" stays one segment. A domain of
  // just ".." has its dots escaped too, as it would otherwise be a step up the path; in
  // "..%2Fpublickey" the dots are harmless and stay.
  struct row {
    const char16_t* email;
    const char* target;
  } rows[] = {
      {u"user@corp.example", "/ads/root/domain/corp.example/"},
      {u"corp.example", "/ads/root/domain/corp.example/"},
      {u"a@b@corp.example", "/ads/root/domain/corp.example/"},
      {u"user@", "/ads/root/domain/"},
      {u"user@../publickey?x#y", "/ads/root/domain/..%2Fpublickey%3Fx%23y/"},
      {u"user@..", "/ads/root/domain/%2E%2E/"},
      {u"user@a/b", "/ads/root/domain/a%2Fb/"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.target);
    // requests()[0] below must be this row's request, and the ASSERT on the size guards that
    // index. No domain is registered, so each row ends in no_stores_found.
    production->clear_requests();
    std::set<wide_string> stores;
    EXPECT_EQ(manager->auto_discovery_by_email(r.email, &stores), codes::no_stores_found);
    ASSERT_EQ(production->requests().size(), 1u);
    EXPECT_EQ(production->requests()[0].target, r.target);
  }
}

TEST_F(DiscoveryByEmail, AddsTheNormalisedUrlsOnce) {
  // Four urls give three entries: the first two differ only in case and in the explicit port. A
  // missing scheme becomes https, http gets port 80, and the host is lower-cased while the path
  // keeps its capital P.
  production->set_domain("corp.example", {"https://Store-A.Example", "https://STORE-a.example:443", "store-b.example",
                                          "http://Store-C.example/Path"});
  // Found urls are added to what the caller's set already holds; the set is not cleared first.
  std::set<wide_string> stores{u"already there"};
  EXPECT_EQ(manager->auto_discovery_by_email(u"user@corp.example", &stores), codes::success);
  EXPECT_EQ(stores, (std::set<wide_string>{u"already there", to_wide(store_a), to_wide(store_b),
                                           u"http://store-c.example:80/Path"}));
}

TEST_F(DiscoveryByEmail, AnswersWithoutAListOrWithAnEmptyOne) {
  production->set_domain("empty.example", {});
  std::set<wide_string> stores;
  // An empty list is a valid answer and succeeds without adding anything, whereas an answer with
  // no list at all, as below, gives no_stores_found.
  EXPECT_EQ(manager->auto_discovery_by_email(u"u@empty.example", &stores), codes::success);
  EXPECT_TRUE(stores.empty());

  service::scenario no_list;
  no_list.body = R"({"iat":0,"exp":99999999999,"tessary":{}})";
  production->set_scenario("domain", no_list);
  EXPECT_EQ(manager->auto_discovery_by_email(u"u@empty.example", &stores), codes::no_stores_found);

  service::scenario unsigned_answer;
  unsigned_answer.signature = service::signature_mode::missing;
  // This replaces the scenario without a list, so the domain's real answer goes out, only
  // unsigned. The signature's own code must reach the caller, and store_a must not be added.
  production->set_scenario("domain", unsigned_answer);
  production->set_domain("corp.example", {store_a});
  EXPECT_EQ(manager->auto_discovery_by_email(u"u@corp.example", &stores), codes::signature_missing);
  EXPECT_TRUE(stores.empty());
}

TEST_F(DiscoveryByEmail, BootstrapsAllStoresAndAppliesTheOneClaimant) {
  production->set_store(store_a, other_document);
  production->set_store(store_b, claimant_document);  // store_c is unknown: 404
  // The starting value 9 is neither of the results, so the check below shows that every entry is
  // written, including the 0 for store_c, which gave no answer. The stores come from this map; the
  // domain is not registered with the service.
  std::map<wide_string, int> stores{{to_wide(store_a), 9}, {to_wide(store_b), 9}, {to_wide(store_c), 9}};
  EXPECT_EQ(manager->bootstrap_config_store_by_email(u"u@corp.example", &stores), codes::success);
  EXPECT_EQ(stores, (std::map<wide_string, int>{{to_wide(store_a), 0}, {to_wide(store_b), 1}, {to_wide(store_c), 0}}));
  EXPECT_EQ(stored_stores(), (std::set<std::string>{store_a, store_b}));
  EXPECT_TRUE(applied(store_b));
}

TEST_F(DiscoveryByEmail, TwoClaimantsStoreNothing) {
  production->set_store(store_a, claimant_document);
  production->set_store(store_b, claimant_document);
  production->set_store(store_c, other_document);
  std::map<wide_string, int> stores{{to_wide(store_a), 0}, {to_wide(store_b), 0}, {to_wide(store_c), 0}};
  EXPECT_EQ(manager->bootstrap_config_store_by_email(u"u@corp.example", &stores), codes::several_claimants);
  // The map marks both claimants with 1, so the caller can tell which stores conflict. Nothing is
  // stored, not even store_c, which claims nothing and would be stored if there were a single
  // claimant.
  EXPECT_EQ(stores, (std::map<wide_string, int>{{to_wide(store_a), 1}, {to_wide(store_b), 1}, {to_wide(store_c), 0}}));
  EXPECT_TRUE(stored_stores().empty());
  EXPECT_EQ(app_settings_mapping(), "");
}

TEST_F(DiscoveryByEmail, AStoredClaimantRefusesANewOne) {
  production->set_store(store_a, claimant_document);
  production->set_store(store_b, claimant_document);
  ASSERT_EQ(manager->bootstrap_config_store_by_store(to_wide(store_a)), codes::success);
  // The map holds just one claimant, so the conflict can only be with the store_a block already
  // stored. That one stays applied and store_b is not stored.
  std::map<wide_string, int> stores{{to_wide(store_b), 0}};
  EXPECT_EQ(manager->bootstrap_config_store_by_email(u"u@corp.example", &stores), codes::several_claimants);
  EXPECT_EQ(stored_stores(), std::set<std::string>{store_a});
  EXPECT_TRUE(applied(store_a));
}

TEST_F(DiscoveryByEmail, AnEmptyMapIsNoClaimant) {
  std::map<wide_string, int> stores;
  EXPECT_EQ(manager->bootstrap_config_store_by_email(u"u@corp.example", &stores), codes::no_claimant);
  // The bootstrap does not look up the e-mail's domain to fill an empty map; it returns without
  // sending any request.
  EXPECT_TRUE(production->requests().empty());
}

}  // namespace
}  // namespace store_integration
