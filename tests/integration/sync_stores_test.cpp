// Synchronisation of all known stores through the local service.
#include "tests/integration/service_fixture.h"
#include "zrn/config_manager.h"

namespace store_integration {
namespace {

using SyncStores = service_test;

const std::string store_a = "https://store-a.example:443";
const std::string store_b = "https://store-b.example:443";
const std::string store_c = "https://store-c.example:443";

std::set<wide_string> wide_set(std::initializer_list<std::string> urls) {
  std::set<wide_string> set;
  for (const std::string& url : urls) set.insert(to_wide(url));
  return set;
}

class SyncStoresWithStored : public service_test {
 protected:
  // Stores each URL with a non-claiming document, then forgets the requests.
  void store_first(std::initializer_list<std::string> urls) {
    for (const std::string& url : urls) {
      production->set_store(url, other_document);
      ASSERT_EQ(manager->bootstrap_config_store_by_store(to_wide(url)), codes::no_claimant);
    }
    production->clear_requests();
  }
};

TEST_F(SyncStoresWithStored, FetchesTheGivenSetAndForgetsTheRest) {
  store_first({store_a, store_c});
  production->set_store(store_b, other_document);
  std::set<wide_string> stores = wide_set({store_a, store_b});
  EXPECT_EQ(manager->bootstrap_config_store(&stores), codes::success);
  EXPECT_EQ(stores, wide_set({store_a, store_b}));
  EXPECT_EQ(stored_stores(), (std::set<std::string>{store_a, store_b}));
  EXPECT_EQ(production->count_requests("store", store_c), 0u);
}

TEST_F(SyncStoresWithStored, AnEmptySetForgetsEveryStoreAndResetsTheMappings) {
  production->set_store(store_a, claimant_document);
  ASSERT_EQ(manager->bootstrap_config_store_by_store(to_wide(store_a)), codes::success);
  production->clear_requests();
  std::set<wide_string> none;
  EXPECT_EQ(manager->bootstrap_config_store(&none), codes::success);
  EXPECT_TRUE(stored_stores().empty());
  EXPECT_EQ(app_settings_mapping(), "");
  EXPECT_TRUE(production->requests().empty());
}

// Only the service's refusal forgets a store.
TEST_F(SyncStoresWithStored, KeepsAStoreThroughAnyOutage) {
  struct row {
    const char* what;
    int status;
    bool reset;
    bool forgotten;
    const char* body = "{}";
  } rows[] = {
      {"404", 404, false, true},   {"403", 403, false, true},  {"503", 503, false, false},
      {"500", 500, false, false},  {"429", 429, false, false}, {"408", 408, false, false},
      {"302", 302, false, false},  {"reset", 200, true, false},
      {"200 with a body that is not UTF-8", 200, false, false, "{\"a\":\"\xff\xfe\"}"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    store_first({store_a});
    service::scenario s;
    s.status = r.status;
    s.reset_connection = r.reset;
    s.body = r.body;
    production->set_scenario("store", s);
    std::set<wide_string> stores = wide_set({store_a});
    EXPECT_EQ(manager->bootstrap_config_store(&stores), codes::success);
    EXPECT_EQ(stored_stores().empty(), r.forgotten);
    production->clear_scenarios();
  }
}

TEST_F(SyncStoresWithStored, AnUnreachableServiceForgetsNothing) {
  store_first({store_a, store_b});
  std::string closed_origin;
  {
    service::service gone;
    closed_origin = gone.origin();
  }
  *ZRNConfigManager::production_endpoint = ZRNConfigManager::make_service_endpoint(closed_origin);
  EXPECT_EQ(manager->bootstrap_config_store(), codes::success);
  EXPECT_EQ(stored_stores(), (std::set<std::string>{store_a, store_b}));
}

TEST_F(SyncStoresWithStored, TwoClaimantsFallBackToTheDefaults) {
  store_first({store_a, store_b});
  production->set_store(store_a, claimant_document);
  production->set_store(store_b, claimant_document);
  std::set<wide_string> stores = wide_set({store_a, store_b});
  EXPECT_EQ(manager->bootstrap_config_store(&stores), codes::several_claimants);
  EXPECT_EQ(app_settings_mapping(), "");
  EXPECT_EQ(stored_stores(), (std::set<std::string>{store_a, store_b}));

  wide_string url = u"untouched", message;
  EXPECT_EQ(manager->get_store_url(url, message), codes::several_claimants);
  EXPECT_EQ(url, u"untouched");
  EXPECT_EQ(to_utf8(message), "Multiple stores are attempting to configure your app settings. Applying default settings.");
  // The periodic form reports the listing, not the conflict.
  EXPECT_EQ(manager->bootstrap_config_store(), codes::success);
}

TEST_F(SyncStoresWithStored, OneClaimantIsAppliedAndNoneResets) {
  store_first({store_a, store_b});
  production->set_store(store_b, claimant_document);
  EXPECT_EQ(manager->bootstrap_config_store(), codes::success);
  EXPECT_TRUE(applied(store_b));

  production->set_store(store_b, other_document);
  EXPECT_EQ(manager->bootstrap_config_store(), codes::success);
  EXPECT_EQ(app_settings_mapping(), "");
}

TEST_F(SyncStores, NothingStoredIsNothingFetched) {
  EXPECT_EQ(manager->bootstrap_config_store(), codes::success);
  EXPECT_TRUE(production->requests().empty());
}

TEST_F(SyncStores, AForcedSyncGivenOneStoreThreeTimesAsksOnce) {
  production->set_store(store_a, other_document);
  const wide_string url = to_wide(store_a);
  const zrn_wchar* const stores[] = {url.c_str(), url.c_str(), url.c_str()};
  EXPECT_EQ(HlvForceSync(3, stores), codes::success);
  EXPECT_EQ(production->count_requests("store", store_a), 1u);
  EXPECT_EQ(stored_stores(), std::set<std::string>{store_a});
}

}  // namespace
}  // namespace store_integration
