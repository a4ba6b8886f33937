// The periodic schedule through the local service, the real settings store and the system
// clock: a bootstrap draws the next periodic synchronisation anywhere in the interval; a
// service that answers 503 with a Retry-After holds the next periodic attempt back by at
// least that much; one that serves a badly signed document backs off too, keeping the stored
// claimant applied; and the success that ends a backoff re-spreads.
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
  // A day later, as the next periodic synchronisation sees it.
  void a_day_later() { settings->SetString(4, 2, u"configManager", u"zrnConfigLastSync", u"20200101T000000"); }
};

TEST_F(periodic_backoff, a_retry_after_of_the_service_holds_the_next_attempt_back_until_a_success) {
  settings->RemoveNumeric(4, 2, u"configManager", u"zrnConfigFailedSyncs");
  production->set_store(store_url, other_document);
  const std::int64_t bootstrapped = std::time(nullptr);
  ASSERT_EQ(manager->bootstrap_config_store_by_store(to_wide(store_url)), codes::no_claimant);
  // Re-spread: the first periodic synchronisation falls anywhere in the day's interval.
  const std::optional<int> spread = numeric(u"zrnConfigSyncSpread");
  ASSERT_TRUE(spread.has_value());
  EXPECT_GE(*spread, -9999);
  EXPECT_LE(*spread, 0);
  const ZRNConfigManager::periodic_sync_decision first = manager->decide_periodic_sync();
  EXPECT_GE(first.due_at, bootstrapped);
  EXPECT_LE(first.due_at, std::time(nullptr) + 24 * 3600);

  a_day_later();
  service::scenario overloaded;
  overloaded.status = 503;
  overloaded.headers = {{"Retry-After", "900"}};
  production->set_scenario("store", overloaded);
  const std::int64_t before = std::time(nullptr);
  EXPECT_EQ(manager->run_periodic_sync(), codes::success);
  EXPECT_EQ(numeric(u"zrnConfigFailedSyncs"), 1);
  const ZRNConfigManager::periodic_sync_decision decision = manager->decide_periodic_sync();
  EXPECT_EQ(decision.kind, kind::backing_off);
  // The service's wait, plus up to the first step of two minutes.
  EXPECT_GE(decision.due_at, before + 900);
  EXPECT_LE(decision.due_at, std::time(nullptr) + 900 + 120);
  EXPECT_EQ(stored_stores(), std::set<std::string>{store_url});  // an outage forgets nothing

  production->clear_scenarios();
  std::set<wide_string> stores{to_wide(store_url)};
  EXPECT_EQ(manager->bootstrap_config_store(&stores), codes::success);
  EXPECT_EQ(numeric(u"zrnConfigFailedSyncs"), std::nullopt);
  EXPECT_EQ(manager->decide_periodic_sync().kind, kind::waiting);
}

TEST_F(periodic_backoff, a_badly_signed_document_backs_off_keeps_the_claimant_and_its_end_re_spreads) {
  settings->RemoveNumeric(4, 2, u"configManager", u"zrnConfigFailedSyncs");
  production->set_store(store_url, claimant_document);
  ASSERT_EQ(manager->bootstrap_config_store_by_store(to_wide(store_url)), codes::success);
  ASSERT_TRUE(applied(store_url));
  const std::optional<std::string> document = stored_document(store_url);

  a_day_later();
  service::scenario corrupt;
  corrupt.signature = service::signature_mode::corrupt;
  production->set_scenario("store", corrupt);
  for (int failures = 1; failures <= 2; ++failures) {
    const std::int64_t before = std::time(nullptr);
    EXPECT_EQ(manager->run_periodic_sync(), codes::success);
    EXPECT_EQ(numeric(u"zrnConfigFailedSyncs"), failures);
    const ZRNConfigManager::periodic_sync_decision decision = manager->decide_periodic_sync();
    EXPECT_EQ(decision.kind, kind::backing_off);
    EXPECT_GE(decision.due_at, before + 60);
    EXPECT_TRUE(applied(store_url));
    EXPECT_EQ(stored_document(store_url), document);
  }

  // The service serves genuine answers again: the processor's success ends the backoff and
  // draws the next synchronisation anywhere in the interval (six hours for a claimant).
  production->clear_scenarios();
  const std::int64_t recovered = std::time(nullptr);
  EXPECT_EQ(manager->run_periodic_sync(), codes::success);
  EXPECT_EQ(numeric(u"zrnConfigFailedSyncs"), std::nullopt);
  const std::optional<int> spread = numeric(u"zrnConfigSyncSpread");
  ASSERT_TRUE(spread.has_value());
  EXPECT_LE(*spread, 0);
  const ZRNConfigManager::periodic_sync_decision decision = manager->decide_periodic_sync();
  EXPECT_GE(decision.due_at, recovered);
  EXPECT_LE(decision.due_at, std::time(nullptr) + 6 * 3600);
}

}  // namespace
}  // namespace store_integration
