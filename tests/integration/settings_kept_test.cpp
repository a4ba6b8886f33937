// What the store operations keep through a passing fault, a second run, another spelling
// and a conflict, through the local service and the real settings store.
#include "tests/integration/service_fixture.h"

#include <ctime>
#include <functional>
#include <utility>
#include <vector>

#include "zrn/config_manager.h"
#include "zrn/requester.h"

namespace store_integration {
namespace {

const std::string store_a = "https://store-a.example:443";
const std::string store_b = "https://store-b.example:443";

using mappings = std::vector<std::pair<int, wide_string>>;

class SettingsKept : public service_test {
 protected:
  void SetUp() override {
    service_test::SetUp();
    // Short deadlines, so that the time-out below costs half a second.
    ZRNConfigManager::request_limits limits;
    limits.connect_timeout_ms = 500;
    limits.total_timeout_ms = 500;
    requester = std::make_unique<ZRNConfigManager::config_requester>(limits);
    manager = std::make_unique<ZRNConfigManager::config_store_manager>(requester.get());
  }

  mappings all_mappings() {
    mappings listed;
    settings->ListPathMappings(&listed);
    return listed;
  }
  std::string reported_claimant() {
    wide_string url, message;
    const int code = manager->get_store_url(url, message);
    return code == codes::success ? to_utf8(url) : "code " + std::to_string(code);
  }
  void forget_everything() {
    for (const std::string& url : stored_stores()) settings->RemoveBlocks(3, to_wide(url));
    settings->ResetPathMapping(3);
  }

  std::unique_ptr<ZRNConfigManager::config_requester> requester;
};

std::string closed_origin() {
  service::service gone;
  return gone.origin();  // nothing listens there once it is gone
}

// A claimant applied, then synchronisations during a fault that is no refusal: its document,
// signature and mappings stay, get_store_url still names it, and once the fault is over
// nothing was lost. Only a refusal by every deployment asked frees the claim.
TEST_F(SettingsKept, APassingFaultNeverRevertsTheAppliedClaimant) {
  const std::string closed = closed_origin();
  const std::time_t now = std::time(nullptr);
  struct row {
    const char* what;
    std::function<void()> fault;
    bool freed = false;
  };
  auto answering = [this](service::scenario s) {
    return [this, s] { production->set_scenario("store", s, store_a); };
  };
  service::scenario unavailable, moved, reset, slow, corrupt, stale, early, unpaired, gone, later;
  unavailable.status = 503;
  moved.status = 302;
  reset.reset_connection = true;
  slow.delay = std::chrono::seconds(3);
  corrupt.signature = service::signature_mode::corrupt;
  stale.iat = now - 7200;
  stale.exp = now - 3600;
  early.iat = now + 3600;
  unpaired.body = R"({"iat":0,"exp":99999999999,"tessary":{"useForAppConfig":true,"appSettings":{"v":"\ud800"}}})";
  gone.status = 404;
  const row rows[] = {
      {"503", answering(unavailable)},
      {"302", answering(moved)},
      {"reset", answering(reset)},
      {"closed port",
       [&] { *ZRNConfigManager::production_endpoint = ZRNConfigManager::make_service_endpoint(closed); }},
      {"time-out", answering(slow)},
      {"bad signature", answering(corrupt)},
      {"stale window", answering(stale)},
      {"window not yet open", answering(early)},
      {"unpaired surrogate", answering(unpaired)},
      {"production 404, staging 503",
       [&] {
         write_registry(staging_on);
         production->remove_store(store_a);
         staging->set_scenario("store", unavailable, store_a);
       }},
      // Staging, the last deployment asked, refuses; production, which could not be reached,
      // may still serve the store.
      {"production unreachable, staging 404",
       [&] {
         write_registry(staging_on);
         *ZRNConfigManager::production_endpoint = ZRNConfigManager::make_service_endpoint(closed);
       }},
      {"404", [&] { production->remove_store(store_a); }, true},
      {"404 from production and staging",
       [&] {
         write_registry(staging_on);
         production->remove_store(store_a);
       },
       true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    forget_everything();
    write_registry(std::nullopt);
    *ZRNConfigManager::production_endpoint = ZRNConfigManager::make_service_endpoint(production->origin());
    production->clear_scenarios();
    staging->clear_scenarios();
    production->set_store(store_a, claimant_document);
    production->set_store(store_b, other_document);
    ASSERT_EQ(manager->bootstrap_config_store_by_store(to_wide(store_a)), codes::success);
    ASSERT_EQ(manager->bootstrap_config_store_by_store(to_wide(store_b)), codes::no_claimant);
    const auto document = stored_document(store_a);
    const auto signature = stored_signature(store_a);
    const mappings applied_mappings = all_mappings();
    ASSERT_TRUE(applied(store_a));

    r.fault();
    std::set<wide_string> both{to_wide(store_a), to_wide(store_b)};
    EXPECT_EQ(manager->bootstrap_config_store(&both), codes::success);  // forced
    EXPECT_EQ(manager->bootstrap_config_store(), codes::success);       // periodic
    if (r.freed) {
      EXPECT_EQ(stored_stores(), std::set<std::string>{store_b});
      EXPECT_TRUE(all_mappings().empty());
      EXPECT_EQ(reported_claimant(), "code 10");
      continue;
    }
    EXPECT_EQ(stored_stores(), (std::set<std::string>{store_a, store_b}));
    EXPECT_EQ(stored_document(store_a), document);
    EXPECT_EQ(stored_signature(store_a), signature);
    EXPECT_EQ(all_mappings(), applied_mappings);
    EXPECT_EQ(reported_claimant(), store_a);

    // The fault ends: the claimant answers again and nothing was lost.
    write_registry(std::nullopt);
    *ZRNConfigManager::production_endpoint = ZRNConfigManager::make_service_endpoint(production->origin());
    production->clear_scenarios();
    staging->clear_scenarios();
    production->set_store(store_a, claimant_document);
    EXPECT_EQ(manager->bootstrap_config_store(), codes::success);
    EXPECT_EQ(stored_stores(), (std::set<std::string>{store_a, store_b}));
    EXPECT_EQ(all_mappings(), applied_mappings);
    EXPECT_EQ(reported_claimant(), store_a);
  }
}

// Two claimants conflict (12); a forced synchronisation of one of them then leaves exactly
// one stored claimant, and get_store_url says so instead of the old conflict.
TEST_F(SettingsKept, TheReportedClaimantFollowsWhatIsStored) {
  production->set_store(store_a, claimant_document);
  production->set_store(store_b, claimant_document);
  std::set<wide_string> both{to_wide(store_a), to_wide(store_b)};
  EXPECT_EQ(manager->bootstrap_config_store(&both), codes::several_claimants);
  EXPECT_EQ(reported_claimant(), "code 12");
  std::set<wide_string> one{to_wide(store_b)};
  EXPECT_EQ(manager->bootstrap_config_store(&one), codes::success);
  EXPECT_EQ(reported_claimant(), store_b);
  EXPECT_TRUE(applied(store_b));

  // A conflict found by a bootstrap that stores nothing is reported, and so is its end.
  EXPECT_EQ(manager->bootstrap_config_store_by_store(to_wide(store_a)), codes::several_claimants);
  EXPECT_EQ(reported_claimant(), "code 12");
  EXPECT_TRUE(applied(store_b));
  production->set_store(store_a, other_document);
  EXPECT_EQ(manager->bootstrap_config_store_by_store(to_wide(store_a)), codes::no_claimant);
  EXPECT_EQ(reported_claimant(), store_b);
}

// Through the exported functions, where the first-time facade and the steady-state one each
// have a manager: what one stores is what the other reports.
TEST_F(SettingsKept, TheStoreUrlIsWhatIsStoredWhicheverFacadeStoredIt) {
  forget_everything();
  production->set_store(store_a, claimant_document);
  production->set_store(store_b, claimant_document);
  zrn_store_map both{{to_wide(store_a), 0}, {to_wide(store_b), 0}};
  EXPECT_EQ(HlvBootstrapConfigStoreByEmail(u"u@example", &both), codes::several_claimants);
  zrn_wchar url[128], message[256];
  EXPECT_EQ(HlvGetStoreURL(url, 128, message, 256), codes::several_claimants);

  const wide_string b = to_wide(store_b);
  const zrn_wchar* const one[] = {b.c_str()};
  EXPECT_EQ(HlvForceSync(1, one), codes::success);
  EXPECT_EQ(HlvGetStoreURL(url, 128, message, 256), codes::success);
  EXPECT_EQ(wide_string(url), b);
  EXPECT_TRUE(applied(store_b));

  const zrn_wchar* const none[] = {nullptr};
  EXPECT_EQ(HlvForceSync(0, none), codes::success);  // forgets every store
  EXPECT_EQ(HlvGetStoreURL(url, 128, message, 256), codes::no_claimant);
  EXPECT_TRUE(all_mappings().empty());
}

// Any spelling of a stored store names that store: it is kept, fetched once under its
// normal form, and the caller's own spellings get their answers.
TEST_F(SettingsKept, AnotherSpellingOfAStoredStoreKeepsIt) {
  production->set_store(store_a, claimant_document);
  production->set_store(store_b, other_document);
  ASSERT_EQ(manager->bootstrap_config_store_by_store(to_wide(store_a)), codes::success);
  ASSERT_EQ(manager->bootstrap_config_store_by_store(to_wide(store_b)), codes::no_claimant);
  production->clear_requests();

  const wide_string spellings[] = {u"https://Store-A.example", u"STORE-A.EXAMPLE:443", u"https://store-a.example:443/"};
  for (const wide_string& spelling : spellings) {
    SCOPED_TRACE(to_utf8(spelling));
    std::set<wide_string> given{spelling, u"Store-B.example"};
    EXPECT_EQ(manager->bootstrap_config_store(&given), codes::success);
    EXPECT_EQ(stored_stores(), (std::set<std::string>{store_a, store_b}));
    EXPECT_TRUE(applied(store_a));
    const wide_string url = spelling;
    const zrn_wchar* const exported[] = {url.c_str()};
    EXPECT_EQ(HlvForceSync(1, exported), codes::success);  // the steady-state facade's manager
    EXPECT_EQ(stored_stores(), std::set<std::string>{store_a});
    production->set_store(store_b, other_document);
    ASSERT_EQ(manager->bootstrap_config_store_by_store(to_wide(store_b)), codes::no_claimant);
  }
  EXPECT_EQ(production->count_requests("store", "https://Store-A.example"), 0u);

  std::map<wide_string, int> by_email{{u"https://STORE-A.example", 5}, {u"store-a.example", 6}, {to_wide(store_b), 7}};
  production->clear_requests();
  EXPECT_EQ(manager->bootstrap_config_store_by_email(u"u@example", &by_email), codes::success);
  EXPECT_EQ(by_email, (std::map<wide_string, int>{{u"https://STORE-A.example", 1}, {u"store-a.example", 1},
                                                  {to_wide(store_b), 0}}));
  EXPECT_EQ(production->count_requests("store", store_a), 1u);
}

// The e-mail bootstrap run again is no conflict with itself: 0 again, with the claimant's
// fresh document stored; a second, different claimant is the conflict.
TEST_F(SettingsKept, TheEmailBootstrapRunTwiceClaimsOnce) {
  production->set_store(store_a, claimant_document);
  production->set_store(store_b, other_document);
  std::map<wide_string, int> stores{{to_wide(store_a), 0}, {to_wide(store_b), 0}};
  EXPECT_EQ(manager->bootstrap_config_store_by_email(u"u@example", &stores), codes::success);
  const std::string fresh = R"({"tessary":{"useForAppConfig":true,"appSettings":{"windows":{"v":2}}}})";
  production->set_store(store_a, fresh);
  EXPECT_EQ(manager->bootstrap_config_store_by_email(u"u@example", &stores), codes::success);
  EXPECT_NE(stored_document(store_a).value_or("").find("\"v\":2"), std::string::npos);
  EXPECT_TRUE(applied(store_a));
  EXPECT_EQ(reported_claimant(), store_a);

  production->set_store(store_b, claimant_document);
  std::map<wide_string, int> only_b{{to_wide(store_b), 0}};
  EXPECT_EQ(manager->bootstrap_config_store_by_email(u"u@example", &only_b), codes::several_claimants);
  EXPECT_NE(stored_document(store_b).value_or("").find("\"useForAppConfig\":false"), std::string::npos);
  EXPECT_TRUE(applied(store_a));
  EXPECT_EQ(reported_claimant(), "code 12");
}

}  // namespace
}  // namespace store_integration
