// The manager object: construction, the feature flag, the client factories and the one
// claimant that get_store_url reports.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "src/base/module_constants.h"
#include "tests/support/engine_steps.h"
#include "tests/support/settings_double/settings_double.h"
#include "zrn/return_codes.h"

namespace ZRNConfigManager {
namespace {

namespace store = hlv::settings_double;

// Records what get_store_url asks to be applied instead of touching the path mappings.
class recording_manager : public config_store_manager {
 public:
  recording_manager() : config_store_manager(nullptr) {}
  std::vector<wide_string> applied;

 protected:
  // Reached when get_store_url has settled on a single claimant. Returning 1 lets that call end in
  // codes::success.
  int set_config_store_category_path(const wide_string& store_url) override {
    applied.push_back(store_url);
    return 1;
  }
};

class ManagerCore : public ::testing::Test {
 protected:
  // The double's state outlives a single test, so blocks, flags, injected failures and recorded
  // calls must be cleared before the next manager is constructed.
  void SetUp() override { store::reset(); }
};

TEST_F(ManagerCore, ConstructionOrdersTheSettingsUserFirst) {
  config_store_manager manager(nullptr);
  auto calls = store::calls("InitSettingsOrder");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].arguments, std::vector<std::string>{store::decimal(Settings::user_settings_first)});
  EXPECT_EQ(manager.max_fetch_attempts, 2);
}

TEST_F(ManagerCore, DefaultConstructorBringsItsOwnRequester) {
  config_store_manager manager;
  EXPECT_NE(manager.requester, nullptr);
  // The factory returns a raw pointer that the caller owns. The client shares the manager's
  // requester, so it is declared after the manager and destroyed before it.
  std::unique_ptr<CloudConfigClient> client(manager.build_client_signature("https://127.0.0.1/ads/root/publickey"));
  EXPECT_EQ(client->requester, manager.requester);
}

const std::string claims = "{\"tessary\":{\"useForAppConfig\":true}}";
const std::string does_not_claim = "{\"tessary\":{\"useForAppConfig\":false}}";

TEST_F(ManagerCore, StoreUrlReportsTheOneClaimantAndAppliesItAgain) {
  recording_manager manager;
  // Both outputs start with a marker value, so the checks can tell an argument left alone from one
  // that was cleared.
  wide_string url = u"untouched";
  wide_string message = u"untouched";

  EXPECT_EQ(manager.get_store_url(url, message), codes::no_claimant);
  EXPECT_EQ(url, u"untouched");
  EXPECT_EQ(message, u"untouched");
  EXPECT_TRUE(manager.applied.empty());

  const std::string cafe = "https://stores.example.com:443/caf\xC3\xA9";
  store::put_block(store::sites_list, store::block_name_for(cafe), claims);
  // A stored site whose useForAppConfig is false does not count, so two blocks still give one
  // claimant.
  store::put_block(store::sites_list, store::block_name_for("https://plain.example.com:443"), does_not_claim);
  EXPECT_EQ(manager.get_store_url(url, message), codes::success);
  EXPECT_EQ(url, u"https://stores.example.com:443/caf\u00e9");
  EXPECT_EQ(message, u"untouched");
  EXPECT_EQ(manager.applied, std::vector<wide_string>{url});

  store::put_block(store::sites_list, store::block_name_for("https://other.example.com:443/"), claims);
  // The earlier success overwrote url, so the marker is put back to show that a conflict reports
  // no URL and fills only the message.
  url = u"untouched";
  EXPECT_EQ(manager.get_store_url(url, message), codes::several_claimants);
  EXPECT_EQ(url, u"untouched");
  EXPECT_EQ(message, conflict_message);
  // Still the one entry from the success above: a conflict applies neither claimant.
  EXPECT_EQ(manager.applied.size(), 1u);

  // A failure while listing the stored sites surfaces as bad_argument, not as the store's own code
  // and not as "no claimant".
  store::fail("GetSubPathCount", 1, store::codes::storage_failure);
  EXPECT_EQ(manager.get_store_url(url, message), codes::bad_argument);
}

// Besides the stored claimants, the claimants of a conflict that stored nothing are reported
// for as long as the stored claimants are those they conflicted with.
TEST_F(ManagerCore, UnsavedClaimantsOfAConflictCountWhileTheStoredOnesStay) {
  recording_manager manager;
  const std::string a = "https://a.example:443";
  const wide_string b = u"https://b.example:443";
  store::put_block(store::sites_list, store::block_name_for(a), claims);
  // The second set names the stored claimants that b conflicted with. It equals what is stored
  // now, {a}, so b counts beside a and makes two.
  store_engine::of(manager).note_unsaved_claimants({b}, {to_wide(a)});
  wide_string url, message;
  EXPECT_EQ(manager.get_store_url(url, message), codes::several_claimants);

  // Another manager or process stored something else since: only what is stored counts.
  store::put_block(store::sites_list, store::block_name_for(a), does_not_claim);
  // The stored claimants went from {a} to none, which no longer matches the noted {a}, so b is
  // dropped. Had b still counted, it would be the only claimant and the result would be success.
  EXPECT_EQ(manager.get_store_url(url, message), codes::no_claimant);
  EXPECT_TRUE(manager.applied.empty());
}

// What another manager stores is what each manager reports.
TEST_F(ManagerCore, TwoManagersReportWhatIsStored) {
  recording_manager first, second;
  // The note lives in this manager alone and was taken against an empty store. The first manager
  // therefore sees two claimants while the second, reading the same store, sees none.
  store_engine::of(first).note_unsaved_claimants({u"https://a.example:443", u"https://b.example:443"}, {});
  wide_string url, message;
  EXPECT_EQ(first.get_store_url(url, message), codes::several_claimants);
  EXPECT_EQ(second.get_store_url(url, message), codes::no_claimant);
  store::put_block(store::sites_list, store::block_name_for("https://c.example:443"), claims);
  // Storing c changes the stored claimants from none to {c}, so the first manager's note about a
  // and b lapses and both managers agree on c.
  EXPECT_EQ(first.get_store_url(url, message), codes::success);
  EXPECT_EQ(second.get_store_url(url, message), codes::success);
  EXPECT_EQ(url, u"https://c.example:443");
}

TEST_F(ManagerCore, FeatureFlagComesFromTheSettingsStore) {
  // answered is what get_feature_flag returns, and enabled is what is_feature_flag_enabled
  // returns. They differ for a flag stored as off: the lookup succeeds with 1, yet the feature is
  // not enabled.
  struct row {
    const char* what;
    std::optional<bool> stored;  // none: the flag was never set
    int answered;
    int enabled;
  } rows[] = {{"on", true, 1, 1}, {"off", false, 1, 0}, {"never set", std::nullopt, 0, 0}};
  for (const row& r : rows) {
    // Without this reset the "never set" row would still find the false stored by the "off" row
    // and answer 1.
    store::reset();
    if (r.stored) store::set_feature_flag(store::utf8(Settings::names::feature_flag), *r.stored);
    config_store_manager manager(nullptr);
    bool flag = false;
    EXPECT_EQ(manager.get_feature_flag(&flag), r.answered) << r.what;
    EXPECT_EQ(manager.is_feature_flag_enabled(), r.enabled) << r.what;
  }
  EXPECT_EQ(store::calls("GetFeatureFlag").back().arguments,
            std::vector<std::string>{store::utf8(Settings::names::feature_flag)});
}

TEST_F(ManagerCore, FeatureFlagTestGoesThroughTheSlotAndTrustsOnlyTheFlag) {
  // A failing call that still leaves the flag set counts as on; a failing call that does
  // not touch it leaves the test's own false.
  struct failing_but_setting : config_store_manager {
    failing_but_setting() : config_store_manager(nullptr) {}
    // Overriding the virtual method shows that is_feature_flag_enabled calls it through the
    // object, and that it reads the flag rather than the returned 0.
    int get_feature_flag(bool* enabled) override {
      *enabled = true;
      return 0;
    }
  } setting;
  EXPECT_EQ(setting.is_feature_flag_enabled(), 1);

  // The flag is stored as on, so the 0 expected below can only come from the failed read, not from
  // the stored value.
  store::set_feature_flag(store::utf8(Settings::names::feature_flag), true);
  store::fail("GetFeatureFlag", 1, store::codes::storage_failure);
  config_store_manager manager(nullptr);
  EXPECT_EQ(manager.is_feature_flag_enabled(), 0);
}

TEST_F(ManagerCore, FactoriesComposeTheRequestPaths) {
  config_store_manager manager(nullptr);
  struct row {
    const char* what;
    std::unique_ptr<CloudConfigClient> client;
    const char* path;
  } rows[] = {
      {"store", std::unique_ptr<CloudConfigClient>(manager.build_client_with_store("https://127.0.0.1/ads/root/url/", "aHR0cHM")),
       "/ads/root/url/aHR0cHM/product/tessary/os/windows/"},
      {"domain", std::unique_ptr<CloudConfigClient>(manager.build_client_with_domain("https://127.0.0.1/ads/root/domain/", "example.com")),
       "/ads/root/domain/example.com/"},
      {"signature", std::unique_ptr<CloudConfigClient>(manager.build_client_signature("https://127.0.0.1/ads/root/publickey")),
       "/ads/root/publickey"},
  };
  // Rows are taken by reference because each owns its client through a unique_ptr and cannot be
  // copied.
  for (const row& r : rows) {
    // The store factory appends the encoded store and a fixed product and os suffix, the domain
    // factory appends the domain and a closing slash, and the signature factory uses its URL
    // unchanged.
    EXPECT_EQ(r.client->builder.getURL().path(), r.path) << r.what;
    EXPECT_EQ(r.client->builder.getURL().host(), "127.0.0.1") << r.what;
    EXPECT_EQ(r.client->builder.connect_timeout_value, 1) << r.what;
    EXPECT_EQ(r.client->requester, manager.requester) << r.what;
  }
}

}  // namespace
}  // namespace ZRNConfigManager
