// Synchronisation of all known stores through the local service.
#include "tests/integration/service_fixture.h"

#include <chrono>
#include <future>
#include <thread>

#include "src/client/https_transport.h"
#include "tests/polling/controlled_processor.h"
#include "zrn/config_manager.h"

namespace store_integration {
namespace {

using sync_stores = service_test;

const std::string store_a = "https://store-a.example:443";
const std::string store_b = "https://store-b.example:443";
const std::string store_c = "https://store-c.example:443";

std::set<wide_string> wide_set(std::initializer_list<std::string> urls) {
  std::set<wide_string> set;
  for (const std::string& url : urls) set.insert(to_wide(url));
  return set;
}

class sync_stores_with_stored : public service_test {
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

TEST_F(sync_stores_with_stored, fetches_the_given_set_and_forgets_the_rest) {
  store_first({store_a, store_c});
  production->set_store(store_b, other_document);
  std::set<wide_string> stores = wide_set({store_a, store_b});
  EXPECT_EQ(manager->bootstrap_config_store(&stores), codes::success);
  EXPECT_EQ(stores, wide_set({store_a, store_b}));
  EXPECT_EQ(stored_stores(), (std::set<std::string>{store_a, store_b}));
  EXPECT_EQ(production->count_requests("store", store_c), 0u);
}

TEST_F(sync_stores_with_stored, an_empty_set_forgets_every_store_and_resets_the_mappings) {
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
TEST_F(sync_stores_with_stored, keeps_a_store_through_any_outage) {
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

TEST_F(sync_stores_with_stored, an_unreachable_service_forgets_nothing) {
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

TEST_F(sync_stores_with_stored, two_claimants_fall_back_to_the_defaults) {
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

TEST_F(sync_stores_with_stored, one_claimant_is_applied_and_none_resets) {
  store_first({store_a, store_b});
  production->set_store(store_b, claimant_document);
  EXPECT_EQ(manager->bootstrap_config_store(), codes::success);
  EXPECT_TRUE(applied(store_b));

  production->set_store(store_b, other_document);
  EXPECT_EQ(manager->bootstrap_config_store(), codes::success);
  EXPECT_EQ(app_settings_mapping(), "");
}

TEST_F(sync_stores, nothing_stored_is_nothing_fetched) {
  EXPECT_EQ(manager->bootstrap_config_store(), codes::success);
  EXPECT_TRUE(production->requests().empty());
}

TEST_F(sync_stores, a_forced_sync_given_one_store_three_times_asks_once) {
  production->set_store(store_a, other_document);
  const wide_string url = to_wide(store_a);
  const zrn_wchar* const stores[] = {url.c_str(), url.c_str(), url.c_str()};
  EXPECT_EQ(HlvForceSync(3, stores), codes::success);
  EXPECT_EQ(production->count_requests("store", store_a), 1u);
  EXPECT_EQ(stored_stores(), std::set<std::string>{store_a});
}

std::vector<std::string> ten_stores() {
  std::vector<std::string> urls;
  for (int i = 0; i < 10; ++i) urls.push_back("https://store-" + std::to_string(i) + ".example:443");
  return urls;
}

void await_requests(service::service& service, const std::string& store) {
  while (service.count_requests("store", store) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// The first store in the set's order never answers; the nine others are fetched meanwhile,
// and their results wait only for its end, which the cancellation brings at once.
TEST_F(sync_stores_with_stored, a_hanging_store_does_not_hold_up_the_others) {
  const std::vector<std::string> urls = ten_stores();
  for (const std::string& url : urls) production->set_store(url, other_document);
  service::scenario never;
  never.delay = std::chrono::minutes(10);
  production->set_scenario("store", never, urls[0]);
  std::set<wide_string> stores;
  for (const std::string& url : urls) stores.insert(to_wide(url));
  auto sync = std::async(std::launch::async, [&] { return manager->bootstrap_config_store(&stores); });
  for (const std::string& url : urls) await_requests(*production, url);
  EXPECT_NE(sync.wait_for(std::chrono::seconds(0)), std::future_status::ready);  // still on the first
  {
    ZRNConfigManager::transfer_cancellation cancel;
    EXPECT_EQ(sync.get(), codes::success);
  }
  std::set<std::string> expected(urls.begin() + 1, urls.end());
  EXPECT_EQ(stored_stores(), expected);  // the hanging one was never stored, and nothing lost
}

TEST_F(sync_stores_with_stored, stores_that_miss_the_key_together_fetch_it_once) {
  const std::vector<std::string> urls = ten_stores();
  for (const std::string& url : urls) production->set_store(url, other_document);
  settings->SetPublicKey(3, u"unusable");
  std::set<wide_string> stores;
  for (const std::string& url : urls) stores.insert(to_wide(url));
  EXPECT_EQ(manager->bootstrap_config_store(&stores), codes::success);
  EXPECT_EQ(stored_stores(), std::set<std::string>(urls.begin(), urls.end()));
  EXPECT_LE(production->count_requests("publickey"), 2u);  // not one per store
}

TEST_F(sync_stores_with_stored, the_poller_stops_at_once_during_a_hanging_synchronisation) {
  const std::vector<std::string> urls = ten_stores();
  store_first({urls[0], urls[1]});
  service::scenario never;
  never.delay = std::chrono::minutes(10);
  production->set_scenario("store", never);
  // Long overdue: the first tick synchronises.
  settings->SetNumeric(4, 2, u"configManager", u"pollingInterval", 1000);
  settings->SetString(4, 2, u"configManager", u"zrnConfigLastSync", u"20000101T000000");
  ZRNConfigManager::testing::controlled_processor processor(manager.get(), "hanging sync");
  processor.start();
  processor.ticks().fire();
  await_requests(*production, urls[0]);
  EXPECT_TRUE(processor.stop());  // would take the deadline without the cancellation
  EXPECT_EQ(stored_stores(), (std::set<std::string>{urls[0], urls[1]}));
}

}  // namespace
}  // namespace store_integration
