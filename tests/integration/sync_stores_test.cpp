// Synchronisation of all known stores through the local service.
#include "tests/integration/service_fixture.h"

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "src/client/https_transport.h"
#include "src/operation/published_outcomes.h"
#include "tests/polling/controlled_processor.h"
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

std::vector<std::string> ten_stores() {
  std::vector<std::string> urls;
  for (int i = 0; i < 10; ++i) urls.push_back("https://store-" + std::to_string(i) + ".example:443");
  return urls;
}

void await_requests(service::service& service, const std::string& store) {
  while (service.count_requests("store", store) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// The manager's own requester, counting the answers it has handed back, so that a test can
// wait for fetches to end rather than only to start, and how many ended by their deadline.
class counting_requester : public ZRNConfigManager::IRequester {
 public:
  explicit counting_requester(ZRNConfigManager::IRequester* inner) : inner_(inner) {}
  ZRNConfigManager::payload query_async(web::uri uri) override {
    ZRNConfigManager::payload answer = inner_->query_async(std::move(uri));
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++answered_;
      if (answer.failure == ZRNConfigManager::request_failure::timed_out) ++timed_out_;
    }
    changed_.notify_all();
    return answer;
  }
  void await_answers(std::size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return answered_ >= count; });
  }
  std::size_t timed_out() {
    std::lock_guard<std::mutex> lock(mutex_);
    return timed_out_;
  }

 private:
  ZRNConfigManager::IRequester* inner_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t answered_ = 0;
  std::size_t timed_out_ = 0;
};

// The first store in the set's order never answers; the nine others are fetched meanwhile,
// and their results wait only for its end, which its deadline brings (a caller's operation
// is never cancelled but by the unload).
TEST_F(SyncStoresWithStored, AHangingStoreDoesNotHoldUpTheOthers) {
  // The key is stored first, so that the only requests of the synchronisation are the stores'.
  store_first({"https://warm.example:443"});
  ZRNConfigManager::request_limits limits;
  limits.total_timeout_ms = 4000;
  ZRNConfigManager::config_requester transport(limits);
  counting_requester counting(&transport);
  manager->requester = &counting;
  const std::vector<std::string> urls = ten_stores();
  for (const std::string& url : urls) production->set_store(url, other_document);
  service::scenario never;
  never.delay = std::chrono::minutes(10);
  production->set_scenario("store", never, urls[0]);
  std::set<wide_string> stores;
  for (const std::string& url : urls) stores.insert(to_wide(url));
  auto sync = std::async(std::launch::async, [&] { return manager->bootstrap_config_store(&stores); });
  for (const std::string& url : urls) await_requests(*production, url);
  counting.await_answers(urls.size() - 1);  // every store but the hanging one has its answer
  EXPECT_NE(sync.wait_for(std::chrono::seconds(0)), std::future_status::ready);  // still on the first
  EXPECT_EQ(sync.get(), codes::success);
  EXPECT_EQ(counting.timed_out(), 1u);
  std::set<std::string> expected(urls.begin() + 1, urls.end());
  EXPECT_EQ(stored_stores(), expected);  // the hanging one was never stored, and nothing lost
}

TEST_F(SyncStoresWithStored, StoresThatMissTheKeyTogetherFetchItOnce) {
  const std::vector<std::string> urls = ten_stores();
  for (const std::string& url : urls) production->set_store(url, other_document);
  settings->SetPublicKey(selectors::managed, u"unusable");
  std::set<wide_string> stores;
  for (const std::string& url : urls) stores.insert(to_wide(url));
  EXPECT_EQ(manager->bootstrap_config_store(&stores), codes::success);
  EXPECT_EQ(stored_stores(), std::set<std::string>(urls.begin(), urls.end()));
  EXPECT_LE(production->count_requests("publickey"), 2u);  // not one per store
}

// The stores answer only after ten minutes, far past the requests' 30-second deadline, so
// a stop that waited for the synchronisation would return only once its requests had ended
// by that deadline: the bound is that event, not a measured time. The requests of the
// poller's synchronisation, which the stop cancels, are the module's own requester's.
TEST_F(SyncStoresWithStored, ThePollerStopsAtOnceDuringAHangingSynchronisation) {
  const std::vector<std::string> urls = ten_stores();
  store_first({urls[0], urls[1]});
  ZRNConfigManager::request_limits limits;
  limits.total_timeout_ms = 30000;
  ZRNConfigManager::config_requester transport(limits);
  manager->requester = &transport;
  service::scenario never;
  never.delay = std::chrono::minutes(10);
  production->set_scenario("store", never);
  // Long overdue: the first tick synchronises.
  settings->SetNumeric(scopes::user, selectors::module_values, names::module_values, names::polling_interval, 1000);
  settings->SetString(scopes::user, selectors::module_values, names::module_values, names::last_sync,
                      u"20000101T000000");
  ZRNConfigManager::testing::controlled_processor processor(manager.get(), "hanging sync");
  processor.start();
  processor.ticks().fire();
  await_requests(*production, urls[0]);
  EXPECT_TRUE(processor.stop());
  // Stop returned before any deadline ended a request: each ended by the cancellation.
  const web::json::value record = web::json::value::parse(ZRNConfigManager::store_outcomes_json()).at("synchronisation");
  ASSERT_FALSE(record.at("stores").as_array().size() == 0) << record.serialize();
  for (const web::json::value& store : record.at("stores").as_array()) {
    EXPECT_NE(store.at("transport_error").serialize(), "\"timed_out\"") << record.serialize();
  }
  EXPECT_EQ(stored_stores(), (std::set<std::string>{urls[0], urls[1]}));
}

}  // namespace
}  // namespace store_integration
