// Callers' operations while the update processor starts and stops: the processor's stop ends
// only its own synchronisation, so every caller's operation gives the code it gives without
// the processor. Through the exported functions, the local service over TLS and the real
// settings store; meant to run under ThreadSanitizer too.
#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "tests/integration/service_fixture.h"
#include "zrn/config_manager.h"

namespace store_integration {
namespace {

const std::string store_a = "https://store-a.example:443";
const std::string domain = "example.org";

class OperationsWhilePolling : public service_test {
 protected:
  void SetUp() override {
    service_test::SetUp();
    production->set_store(store_a, claimant_document);
    production->set_domain(domain, {store_a});
    // Stored and applied first, so that every operation below finds the same state.
    ASSERT_EQ(HlvBootstrapConfigStoreByStore(to_wide(store_a).c_str()), codes::success);
  }
  void TearDown() override { HlvTeardownUpdateProcessor(); }
};

// The service tells no event of a request's arrival, so it is asked again and again.
void await_requests(service::service& service, const std::string& store, std::size_t count) {
  while (service.count_requests("store", store) < count) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST_F(OperationsWhilePolling, ABootstrapInFlightOutlastsEveryStopOfTheProcessor) {
  service::scenario slow;
  slow.delay = std::chrono::milliseconds(200);
  production->set_scenario("store", slow, store_a);
  production->clear_requests();
  const wide_string url = to_wide(store_a);
  for (std::size_t round = 1; round <= 20; ++round) {
    SCOPED_TRACE(round);
    auto bootstrap = std::async(std::launch::async, [&] { return HlvBootstrapConfigStoreByStore(url.c_str()); });
    await_requests(*production, store_a, round);  // the bootstrap's request is in flight
    HlvSetupUpdateProcessor();
    HlvTeardownUpdateProcessor();
    EXPECT_EQ(bootstrap.get(), codes::success);
  }
}

// Every exported function from 16 threads at once while one more starts and stops the
// processor without pause. Each may only give what it gives alone: 0 everywhere (the one
// store claims the app settings and is the stored claimant), but the removal of an override
// that another thread has just removed (1).
TEST_F(OperationsWhilePolling, EveryEntryPointGivesOnlyItsOwnCodes) {
  const wide_string url = to_wide(store_a);
  const wide_string email = to_wide("user@" + domain);
  std::atomic<bool> working{true};
  std::thread poller([&] {
    while (working) {
      HlvSetupUpdateProcessor();
      HlvTeardownUpdateProcessor();
    }
  });

  std::mutex lock;
  std::map<std::string, std::set<int>> codes_seen;
  auto note = [&](const char* entry_point, int code) {
    std::lock_guard<std::mutex> guard(lock);
    codes_seen[entry_point].insert(code);
  };
  std::vector<std::thread> callers;
  for (int t = 0; t < 16; ++t) {
    callers.emplace_back([&] {
      for (int round = 0; round < 3; ++round) {
        std::set<wide_string> found;
        note("HlvAutoDiscoveryByEmail", HlvAutoDiscoveryByEmail(email.c_str(), &found));
        std::map<wide_string, int> stores{{url, 0}};
        note("HlvBootstrapConfigStoreByEmail", HlvBootstrapConfigStoreByEmail(email.c_str(), &stores));
        const zrn_wchar* urls[] = {url.c_str()};
        int values[] = {0};
        note("HlvBootstrapConfigStoreByEmailForCSharp",
             HlvBootstrapConfigStoreByEmailForCSharp(email.c_str(), 1, urls, values));
        note("HlvBootstrapConfigStoreByStore", HlvBootstrapConfigStoreByStore(url.c_str()));
        zrn_wchar store_url[256], message[256];
        note("HlvGetStoreURL", HlvGetStoreURL(store_url, 256, message, 256));
        std::set<wide_string> named{url};
        note("HlvSyncAppConfigSettings", HlvSyncAppConfigSettings(&named));
        note("HlvForceSync", HlvForceSync(1, urls));
        zrn_wchar last_sync[64];
        note("HlvGetLastSync", HlvGetLastSync(last_sync, 64));
        int interval = 0;
        note("HlvGetPollingInterval", HlvGetPollingInterval(&interval));
        note("HlvOverridePollingInterval", HlvOverridePollingInterval(3600000L));
        note("HlvRemoveOverridePollingInterval", HlvRemoveOverridePollingInterval());
        std::vector<zrn_wchar> outcomes(1 << 16);
        note("HlvGetStoreOutcomes", HlvGetStoreOutcomes(outcomes.data(), static_cast<int>(outcomes.size())));
        note("_initialiseInterfaceObject", _initialiseInterfaceObject() != nullptr ? 0 : 1);
        note("_initialiseConfigManagerObject", _initialiseConfigManagerObject() != nullptr ? 0 : 1);
        HlvSetupUpdateProcessor();
        HlvTeardownUpdateProcessor();
      }
    });
  }
  for (std::thread& caller : callers) caller.join();
  working = false;
  poller.join();

  for (const auto& [entry_point, seen] : codes_seen) {
    const std::set<int> allowed = entry_point == "HlvRemoveOverridePollingInterval" ? std::set<int>{0, 1}
                                                                                   : std::set<int>{0};
    for (int code : seen) EXPECT_EQ(allowed.count(code), 1u) << entry_point << " gave " << code;
  }
  EXPECT_EQ(codes_seen.size(), 14u);
}

}  // namespace
}  // namespace store_integration
