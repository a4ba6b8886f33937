// The flows' decisions that need no signed answer: the feature flag, null arguments, what a
// failed fetch keeps or forgets, and the boundary that turns a bad text into a code.
#include <gtest/gtest.h>

#include "src/util/base64.h"
#include "src/util/text_conversions.h"
#include "tests/store_operations/level_one_traces.h"
#include "tests/support/canned_requester.h"
#include "tests/support/engine_steps.h"
#include "tests/support/settings_double/settings_double.h"
#include "zrn/return_codes.h"

namespace ZRNConfigManager {
namespace {

namespace store = hlv::settings_double;
using store_test::canned_requester;

const std::string store_a = "https://store-a.example:443";
const std::string store_b = "https://store-b.example:443";

// Builds the key the canned requester looks answers up by. The store URL is base64url-encoded so
// that its own slashes stay inside one path segment. The text must equal the path the manager asks
// for to the character, since an unknown path is answered as a refusal.
std::string store_path(const std::string& store_url) {
  return "/ads/root/url/" + base64url_encode(store_url) + "/product/tessary/os/windows/";
}

// A high surrogate with no low one after it.
wide_string not_utf16(const char16_t* prefix) {
  wide_string text = prefix;
  // Appended as a single code unit because the prefix alone is valid text; the lone surrogate is
  // what makes the conversion to UTF-8 fail.
  text += static_cast<char16_t>(0xD800);
  return text;
}

// Puts a minimal document straight into the settings double, so a later count of AddBlockToList
// covers only the manager's own writes.
void store_block_of(const std::string& store_url) {
  store::put_block(store::sites_list, store::block_name_for(store_url), "{\"tessary\":{}}");
}

class StoreFlows : public testing::Test {
 protected:
  // The double's state outlives a test, so each one starts from a reset. The flag has to be set
  // after it, because a reset leaves the flag unset and the operations then answer
  // feature_disabled.
  void SetUp() override {
    store::reset();
    store::set_feature_flag(store::utf8(Settings::names::feature_flag), true);
  }
  canned_requester requester;
  // Declared after the requester, whose address it is given: members are built in this order and
  // destroyed in reverse, so the requester outlives the manager.
  config_store_manager manager{&requester};
};

// The first pass stores the flag as false and the second leaves it unset after the reset; both
// must count as off.
TEST_F(StoreFlows, FeatureFlagOffStopsEveryOperationBeforeAnyRequest) {
  for (bool flag_set : {true, false}) {
    store::reset();
    if (flag_set) store::set_feature_flag(store::utf8(Settings::names::feature_flag), false);
    std::set<wide_string> stores{to_wide(store_a)};
    std::map<wide_string, int> by_email{{to_wide(store_a), 7}};
    EXPECT_EQ(manager.bootstrap_config_store_by_store(to_wide(store_a)), codes::feature_disabled);
    EXPECT_EQ(manager.bootstrap_config_store_by_email(u"u@corp.example", &by_email), codes::feature_disabled);
    EXPECT_EQ(manager.auto_discovery_by_email(u"u@corp.example", &stores), codes::feature_disabled);
    EXPECT_EQ(manager.bootstrap_config_store(&stores), codes::feature_disabled);
    EXPECT_EQ(manager.bootstrap_config_store(), codes::feature_disabled);
    // The 7 is a marker: a bootstrap that went ahead would overwrite the claim count, as the
    // bad-store test below shows with 5 turning into 0.
    EXPECT_EQ(by_email.at(to_wide(store_a)), 7);
    EXPECT_EQ(stores.size(), 1u);
  }
  // Checked once after the loop, because the requester is not reset between passes and so holds
  // the requests of both.
  EXPECT_TRUE(requester.paths().empty());
}

// SetUp has turned the flag on, so bad_argument here comes from the null pointer and not from the
// feature check.
TEST_F(StoreFlows, NullSetsAndMapsAreBadArguments) {
  EXPECT_EQ(manager.bootstrap_config_store_by_email(u"u@corp.example", nullptr), codes::bad_argument);
  EXPECT_EQ(manager.auto_discovery_by_email(u"u@corp.example", nullptr), codes::bad_argument);
  EXPECT_EQ(manager.bootstrap_config_store(nullptr), codes::bad_argument);
  EXPECT_TRUE(requester.paths().empty());
}

// One canned answer and whether the stored block must be gone after the synchronisation.
struct failed_fetch_case {
  const char* name;
  payload answer;
  bool forgotten;
};

// Only the service's refusal forgets a store; an outage or a bad answer keeps it.
TEST_F(StoreFlows, AFailedFetchForgetsTheStoreOnlyWhenRefused) {
  // The default payload carries no value and fetch_status -1, which is a refusal; the transient
  // one differs by its fetch_status of 0; the unsigned one has a value but an empty signature.
  const failed_fetch_case cases[] = {
      {"refused", payload(), true},
      {"transient", store_test::transient_failure(), false},
      {"unsigned", payload(u"{\"tessary\":{}}", u""), false},
  };
  for (const failed_fetch_case& c : cases) {
    SCOPED_TRACE(c.name);
    store::reset();
    store::set_feature_flag(store::utf8(Settings::names::feature_flag), true);
    store_block_of(store_a);
    requester.answer(store_path(store_a), c.answer);
    std::set<wide_string> stores{to_wide(store_a)};
    // A failed fetch does not fail the synchronisation: all three cases give success, and the
    // difference shows only in the stored block.
    EXPECT_EQ(manager.bootstrap_config_store(&stores), codes::success);
    EXPECT_EQ(store::call_count("RemoveBlocks"), c.forgotten ? 1 : 0);
    EXPECT_EQ(store::block(store::sites_list, store::block_name_for(store_a)).has_value(), !c.forgotten);
    // The path mapping is reset once in each case, even when no block was removed.
    EXPECT_EQ(store::call_count("ResetPathMapping"), 1);
  }
}

// A forced synchronisation forgets every store it is not given, so a list holding a text
// that cannot be a store URL is refused whole: nothing asked, nothing removed.
TEST_F(StoreFlows, AStoreUrlThatIsNotUtf16IsRefusedBeforeAnythingChanges) {
  // This store is valid, stored and also named in the set, so it shows that one bad entry stops
  // the work for its good neighbours too.
  store_block_of(store_b);
  store_test::level_one_traces traces;
  std::set<wide_string> stores{not_utf16(u"https://bad.example/"), to_wide(store_b)};
  EXPECT_EQ(manager.bootstrap_config_store(&stores), codes::bad_argument);
  EXPECT_EQ(store::call_count("RemoveBlocks"), 0);
  EXPECT_EQ(store::call_count("ResetPathMapping"), 0);
  EXPECT_TRUE(requester.paths().empty());
  EXPECT_TRUE(traces.contains(55));
  EXPECT_TRUE(traces.contains(417));

  // Without this, the 55 left by the first call would satisfy the check made after the second.
  traces.clear();
  EXPECT_EQ(manager.bootstrap_config_store_by_store(not_utf16(u"store.example")), codes::bad_argument);
  EXPECT_TRUE(traces.contains(55));
  EXPECT_EQ(store::call_count("AddBlockToList"), 0);
}

// A write the settings store refuses fails the synchronisation with its own code, and what
// could not be removed is still there.
TEST_F(StoreFlows, ARefusedRemovalOrResetFailsTheSynchronisation) {
  for (const char* operation : {"RemoveBlocks", "ResetPathMapping"}) {
    SCOPED_TRACE(operation);
    store::reset();
    store::set_feature_flag("configManagerEnabled", true);
    store_block_of(store_a);  // refused by the service (no canned answer)
    store::fail(operation, 1, store::codes::storage_failure);
    store_test::level_one_traces traces;
    std::set<wide_string> stores{to_wide(store_a)};
    EXPECT_EQ(manager.bootstrap_config_store(&stores), codes::settings_not_writable);
    EXPECT_TRUE(traces.contains(413));
    // A refused removal leaves the block in place. When only the reset is refused, the removal has
    // still gone through and the block is gone, so a failed synchronisation is not rolled back.
    EXPECT_EQ(store::block(store::sites_list, store::block_name_for(store_a)).has_value(),
              std::string(operation) == "RemoveBlocks");
  }
}

// Without the stored claimants a first claimant could not be told from a conflict, so a
// bootstrap whose listing fails asks nothing and stores nothing.
TEST_F(StoreFlows, ABootstrapThatCannotListTheStoredStoresAsksNothing) {
  store::fail("GetSubPathCount", 1, store::codes::storage_failure);
  EXPECT_EQ(manager.bootstrap_config_store_by_store(to_wide(store_a)), codes::bad_argument);
  // Set again so that the second bootstrap meets a failed listing as well. Both bootstraps turn
  // the storage failure into bad_argument, unlike the synchronisation without arguments, which
  // returns the settings store's own code.
  store::fail("GetSubPathCount", 1, store::codes::storage_failure);
  std::map<wide_string, int> stores{{to_wide(store_a), 5}};
  EXPECT_EQ(manager.bootstrap_config_store_by_email(u"u@corp.example", &stores), codes::bad_argument);
  EXPECT_TRUE(requester.paths().empty());
  EXPECT_EQ(store::call_count("AddBlockToList"), 0);
}

// The bad URL is passed over and the good store is still asked, but it has no canned answer and is
// refused, so nobody is left to claim the user and the result is no_claimant.
TEST_F(StoreFlows, TheEmailBootstrapGoesOnPastABadStore) {
  std::map<wide_string, int> stores{{not_utf16(u"https://bad.example/"), 5}, {to_wide(store_a), 5}};
  EXPECT_EQ(manager.bootstrap_config_store_by_email(u"u@corp.example", &stores), codes::no_claimant);
  // Both counts start at 5, so a 0 proves that the entry was written, for the store that was never
  // asked as well as for the refused one.
  for (const auto& [url, claims] : stores) EXPECT_EQ(claims, 0);
  EXPECT_EQ(requester.paths(), std::vector<std::string>{store_path(store_a)});
  EXPECT_EQ(store::call_count("AddBlockToList"), 0);
}

TEST_F(StoreFlows, AnEmailThatIsNotUtf16FailsDiscoveryWithATrace) {
  store_test::level_one_traces traces;
  // A prior entry shows that a failed discovery neither clears the caller's set nor adds to it.
  std::set<wide_string> stores{u"kept"};
  EXPECT_EQ(manager.auto_discovery_by_email(not_utf16(u"user@corp"), &stores), codes::bad_argument);
  EXPECT_EQ(stores, std::set<wide_string>{u"kept"});
  EXPECT_TRUE(requester.paths().empty());
  EXPECT_TRUE(traces.contains(119));
}

TEST_F(StoreFlows, AnUnsignedDiscoveryAnswerAddsNothing) {
  requester.answer("/ads/root/domain/corp.example/",
                   payload(u"{\"tessary\":{\"serviceUrls\":[{\"url\":\"https://x.example\"}]}}", u""));
  std::set<wide_string> stores;
  EXPECT_EQ(manager.auto_discovery_by_email(u"u@corp.example", &stores), codes::signature_missing);
  EXPECT_TRUE(stores.empty());
}

// Both undecodable names hold a document that claims app configuration, so either would turn up as
// a claimant if its name were let through. The block of store_a has a good name but no such claim,
// so it appears only in the list of stored stores.
TEST_F(StoreFlows, BlockNamesThatDoNotDecodeAreLeftAlone) {
  store::put_block(store::sites_list, "not*base64", "{\"tessary\":{\"useForAppConfig\":true}}");
  store::put_block(store::sites_list, "/w==", "{\"tessary\":{\"useForAppConfig\":true}}");  // byte FF: not UTF-8
  store_block_of(store_a);
  std::set<wide_string> claimants;
  EXPECT_EQ(store_engine::of(manager).find_app_config_stores(&claimants), 0);
  EXPECT_TRUE(claimants.empty());
  std::set<wide_string> stored;
  EXPECT_EQ(store_engine::of(manager).list_stored_stores(&stored), 0);
  EXPECT_EQ(stored, std::set<wide_string>{to_wide(store_a)});
}

// With no set given, the stores to synchronise come from the listing, so when that fails there is
// nothing to ask and its code is returned unchanged.
TEST_F(StoreFlows, AnUnlistedStoreAnswersWithTheSettingsStoreCode) {
  store_block_of(store_a);
  store::fail("GetSubPathCount", 1, store::codes::storage_failure);
  EXPECT_EQ(manager.bootstrap_config_store(), store::codes::storage_failure);
  EXPECT_TRUE(requester.paths().empty());
  EXPECT_EQ(store::call_count("RemoveBlocks"), 0);
}

TEST_F(StoreFlows, AStoreThatCannotBeListedIsNeverRemovedAsStale) {
  store_block_of(store_a);
  store::fail("GetSubPathCount", 1, store::codes::storage_failure);
  // An empty set is valid, unlike a null one, and names no store. With a working listing store_a
  // would be forgotten as not named; with a failed one nothing is known to be stale, and the call
  // still succeeds.
  std::set<wide_string> none;
  EXPECT_EQ(manager.bootstrap_config_store(&none), codes::success);
  EXPECT_EQ(store::call_count("RemoveBlocks"), 0);
}

}  // namespace
}  // namespace ZRNConfigManager
