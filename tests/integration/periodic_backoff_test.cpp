// The periodic schedule through the local service, the real settings store and the system
// clock: a service that answers 503 with a Retry-After holds the next periodic attempt back
// by that much, and a caller's synchronisation that succeeds ends the backoff.
#include "tests/integration/service_fixture.h"

#include <cstdint>
#include <ctime>

#include "src/util/utc_text.h"

namespace store_integration {
namespace {

using kind = ZRNConfigManager::periodic_sync_decision::kind_t;
const std::string store_url = "https://store-a.example:443";

class periodic_backoff : public service_test {
 protected:
  std::optional<int> numeric(const char16_t* name) {
    int value = 0;
    if (settings->GetNumeric(2, u"configManager", name, &value) != 0) return std::nullopt;
    return value;
  }
};

TEST_F(periodic_backoff, a_retry_after_of_the_service_holds_the_next_attempt_back_until_a_success) {
  settings->RemoveNumeric(4, 2, u"configManager", u"zrnConfigFailedSyncs");
  production->set_store(store_url, other_document);
  ASSERT_EQ(manager->bootstrap_config_store_by_store(to_wide(store_url)), codes::no_claimant);
  const std::optional<int> spread = numeric(u"zrnConfigSyncSpread");
  ASSERT_TRUE(spread.has_value());
  EXPECT_GE(*spread, 0);
  EXPECT_LE(*spread, 1000);

  // A day later the service is overloaded.
  settings->SetString(4, 2, u"configManager", u"zrnConfigLastSync", u"20200101T000000");
  service::scenario overloaded;
  overloaded.status = 503;
  overloaded.headers = {{"Retry-After", "900"}};
  production->set_scenario("store", overloaded);
  const std::int64_t before = std::time(nullptr);
  EXPECT_EQ(manager->run_periodic_sync(), codes::success);
  EXPECT_EQ(numeric(u"zrnConfigFailedSyncs"), 1);
  const ZRNConfigManager::periodic_sync_decision decision = manager->decide_periodic_sync();
  EXPECT_EQ(decision.kind, kind::backing_off);
  EXPECT_GE(decision.due_at, before + 900);
  EXPECT_LE(decision.due_at, std::time(nullptr) + 900);
  EXPECT_EQ(stored_stores(), std::set<std::string>{store_url});  // an outage forgets nothing

  production->clear_scenarios();
  std::set<wide_string> stores{to_wide(store_url)};
  EXPECT_EQ(manager->bootstrap_config_store(&stores), codes::success);
  EXPECT_EQ(numeric(u"zrnConfigFailedSyncs"), std::nullopt);
  EXPECT_EQ(manager->decide_periodic_sync().kind, kind::waiting);
}

}  // namespace
}  // namespace store_integration
