// No rollback: a store's answer issued before the configuration stored for it is a replay,
// refused like an answer outside its window, and changes nothing.
#include <ctime>

#include "platform/tracing/trace_capture.h"
#include "src/base/tracing.h"
#include "tests/client/trace_records.h"
#include "tests/integration/service_fixture.h"

namespace store_integration {
namespace {

const std::string store_a = "https://replayed.example:443";
const std::string claimant = "https://claimant.example:443";

// With useForAppConfig false the store never claims, so an accepted answer gives no_claimant
// rather than success. The number v marks which answer was kept: version(2) stores a document
// containing "v":2, which the tests search for.
std::string version(int v) {
  return R"({"tessary":{"useForAppConfig":false,"appSettings":{"windows":{"v":)" + std::to_string(v) + "}}}}";
}

// Each test first seeds a stored answer with store_issued_at, then lines up a later answer with
// answer_issued_at and runs the manager itself, so the refusal or acceptance is checked in the
// test body.
class Rollback : public service_test {
 protected:
  // Bootstraps the store with an answer issued at `iat`.
  void store_issued_at(const std::string& url, const std::string& document, std::int64_t iat, int expected_code) {
    production->set_store(url, document);
    service::scenario issued;
    issued.iat = iat;
    production->set_scenario("store", issued, url);
    // ASSERT_EQ in a helper leaves only the helper: after a wrong code here the calling test goes
    // on, with the scenario still set and the request log not cleared.
    ASSERT_EQ(manager->bootstrap_config_store_by_store(to_wide(url)), expected_code);
    production->clear_scenarios();
    // Emptying the request log here lets a test count only the requests made by its own later
    // bootstrap.
    production->clear_requests();
  }
  // The next answers for the store are issued at `iat`.
  void answer_issued_at(const std::string& url, const std::string& document, std::int64_t iat) {
    // Unlike store_issued_at, this leaves the scenario in place, so a repeated request within one
    // bootstrap gets the same issue time again.
    production->set_store(url, document);
    service::scenario issued;
    issued.iat = iat;
    production->set_scenario("store", issued, url);
  }

  // Read once per fixture object, so every offset within a test is exact to the second even if the
  // clock ticks while it runs.
  const std::int64_t now = std::time(nullptr);
};

TEST_F(Rollback, AnAnswerOlderThanTheStoredOneIsRefusedEqualAndNewerOnesAreTaken) {
  // Lying 1000 seconds back keeps the newer row, stored + 1, in the past too, so no row depends on
  // an answer issued ahead of the clock.
  const std::int64_t stored = now - 1000;
  const struct {
    const char* what;
    std::int64_t answer_iat;
    int code;
  } rows[] = {
      {"older by a second", stored - 1, codes::outside_validity_window},
      {"older by a day", stored - 86400, codes::outside_validity_window},
      {"equal: the same answer fetched again", stored, codes::no_claimant},
      {"newer", stored + 1, codes::no_claimant},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // The rows share one settings store, as SetUp runs once for the whole test. Seeding again
    // works after the equal row because an equal time is taken. After the newer row the stored
    // time is stored + 1, and seeding at stored would be refused, so that row has to stay last.
    store_issued_at(store_a, version(1), stored, codes::no_claimant);
    const auto before = stored_document(store_a);
    ASSERT_TRUE(before.has_value());
    answer_issued_at(store_a, version(2), row.answer_iat);
    EXPECT_EQ(manager->bootstrap_config_store_by_store(to_wide(store_a)), row.code);
    if (row.code == codes::outside_validity_window) {
      EXPECT_EQ(production->count_requests("store", store_a), 2u) << "asked once more, like a stale answer";
      // The whole text is compared, so a refused version(2) that touched any part of the stored
      // version(1) would show.
      EXPECT_EQ(stored_document(store_a), before);
    } else {
      EXPECT_EQ(production->count_requests("store", store_a), 1u);
      // value_or turns a missing document into an empty string, so the search fails as an ordinary
      // expectation instead of throwing.
      EXPECT_NE(stored_document(store_a).value_or("").find("\"v\":2"), std::string::npos);
    }
  }
}

TEST_F(Rollback, AReplayIsTracedAtLevelTwoWithBothTimes) {
  store_issued_at(store_a, version(1), now - 100, codes::no_claimant);
  answer_issued_at(store_a, version(2), now - 200);
  // The capture starts after the seeding bootstrap, so the records come only from the bootstrap
  // that meets the replay.
  hlv::tracing::capture_session capture(ZRNConfigManager::tracing::provider_control_guid());
  capture.enable(2, 1);
  ASSERT_EQ(manager->bootstrap_config_store_by_store(to_wide(store_a)), codes::outside_validity_window);
  std::vector<std::vector<hlv::tracing::decoded_arg>> replays;
  for (const auto& record :
       ZRNConfigManager::testing::records_of(capture, ZRNConfigManager::tracing::trace_source::config_store_manager))
    if (record.message_number == 86 && record.level == 2) replays.push_back(record.args);
  ASSERT_EQ(replays.size(), 2u) << "once for each of the two answers";
  // The refused answer's time comes first and the stored one's second: now - 200, then now - 100.
  // Both are compared as decimal text.
  EXPECT_EQ(std::get<std::string>(replays[0].at(0)), std::to_string(now - 200));
  EXPECT_EQ(std::get<std::string>(replays[0].at(1)), std::to_string(now - 100));
}

TEST_F(Rollback, AReplayedClaimantAnswerChangesNeitherTheConfigurationNorTheMappings) {
  store_issued_at(claimant, claimant_document, now - 100, codes::success);
  ASSERT_TRUE(applied(claimant));
  const auto document = stored_document(claimant);
  const std::string mapping = app_settings_mapping();

  // The replay claims as well but carries other settings, so taking it by mistake would change the
  // stored document. The mapping names the store's block and not its content, so the mapping check
  // catches a claim that was dropped or moved instead.
  answer_issued_at(claimant, R"({"tessary":{"useForAppConfig":true,"appSettings":{"windows":{"old":1}}}})", now - 200);
  EXPECT_EQ(manager->bootstrap_config_store_by_store(to_wide(claimant)), codes::outside_validity_window);
  EXPECT_EQ(stored_document(claimant), document);
  EXPECT_EQ(app_settings_mapping(), mapping);
  EXPECT_EQ(stored_stores(), std::set<std::string>{claimant});
}

TEST_F(Rollback, ASynchronisationKeepsTheStoredBlockInsteadOfAReplayedOne) {
  store_issued_at(store_a, version(1), now - 100, codes::no_claimant);
  const auto before = stored_document(store_a);
  answer_issued_at(store_a, version(0), now - 200);
  std::set<wide_string> stores = {to_wide(store_a)};
  // A synchronisation returns success even though the store's only answer is refused, so the
  // unchanged block is what proves the refusal.
  EXPECT_EQ(manager->bootstrap_config_store(&stores), codes::success);
  EXPECT_EQ(stored_document(store_a), before);
}

// A service clock that once ran ahead left a document issued in the future: it holds
// nothing back, or the store could never be updated again.
TEST_F(Rollback, AStoredTimeInTheFutureDoesNotCount) {
  // The block is written straight into the settings store, past the manager's checks, with an
  // issue time ten years ahead and an expiry a year after that. The next answer, issued at now -
  // 60, is far older than this, so a plain comparison of the two times would refuse it.
  const std::string ahead = R"({"iat":)" + std::to_string(now + 10L * 365 * 86400) + R"(,"exp":)" +
                            std::to_string(now + 11L * 365 * 86400) + R"(,"tessary":{}})";
  ASSERT_EQ(settings->AddBlockToList(3, 0, u"\\company\\sites", block_name(store_a), 1, to_wide(ahead)), 0);
  answer_issued_at(store_a, version(3), now - 60);
  EXPECT_EQ(manager->bootstrap_config_store_by_store(to_wide(store_a)), codes::no_claimant);
  EXPECT_NE(stored_document(store_a).value_or("").find("\"v\":3"), std::string::npos);
}

}  // namespace
}  // namespace store_integration
