// The module's unload cancels the operations callers still run: each returns 3 at once and
// changes nothing more in the settings store, and one started afterwards asks nothing. A
// program of its own, since the unload cannot be undone.
#include <future>
#include <thread>

#include "src/base/cancellation.h"
#include "tests/integration/service_fixture.h"

namespace store_integration {
namespace {

// Sorted before the stores below, so that a synchronisation applies nothing until it ends.
const std::string hanging = "https://a-hanging.example:443";
const std::string store_a = "https://store-a.example:443";
const std::string store_c = "https://store-c.example:443";

using UnloadCancellation = service_test;

// The service tells no event of a request's arrival, so it is asked again and again.
void await_request(service::service& service, const std::string& store) {
  while (service.count_requests("store", store) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST_F(UnloadCancellation, OperationsInFlightReturnThreeAndChangeNothingMore) {
  production->set_store(store_a, claimant_document);
  production->set_store(store_c, other_document);
  ASSERT_EQ(manager->bootstrap_config_store_by_store(to_wide(store_a)), codes::success);
  ASSERT_EQ(manager->bootstrap_config_store_by_store(to_wide(store_c)), codes::no_claimant);
  const std::string last_sync_before = last_sync();
  const std::optional<std::string> document_before = stored_document(store_a);
  const std::string mapping_before = app_settings_mapping();
  // Fresh documents that a synchronisation would store, and a store that never answers.
  production->set_store(store_a, R"({"tessary":{"useForAppConfig":true,"appSettings":{"windows":{"new":1}}}})");
  production->set_store(hanging, other_document);
  service::scenario never;
  never.delay = std::chrono::minutes(10);
  production->set_scenario("store", never, hanging);

  auto bootstrap = std::async(std::launch::async,
                              [&] { return manager->bootstrap_config_store_by_store(to_wide(hanging)); });
  // Names A and the hanging store: C, stored but not named, would be forgotten at its end.
  std::set<wide_string> named{to_wide(hanging), to_wide(store_a)};
  auto sync = std::async(std::launch::async, [&] { return manager->bootstrap_config_store(&named); });
  while (production->count_requests("store", hanging) < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  await_request(*production, store_a);

  ZRNConfigManager::module_unload_cancellation().cancel();
  EXPECT_EQ(bootstrap.get(), codes::no_answer);
  EXPECT_EQ(sync.get(), codes::no_answer);
  EXPECT_EQ(stored_stores(), (std::set<std::string>{store_a, store_c}));
  EXPECT_EQ(stored_document(store_a), document_before);
  EXPECT_EQ(app_settings_mapping(), mapping_before);
  EXPECT_EQ(last_sync(), last_sync_before);

  production->clear_requests();
  EXPECT_EQ(manager->bootstrap_config_store_by_store(to_wide(store_a)), codes::no_answer);
  EXPECT_TRUE(production->requests().empty());
}

}  // namespace
}  // namespace store_integration
