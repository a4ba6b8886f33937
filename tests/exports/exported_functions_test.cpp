// The plain exported functions against a scripted manager: marshalling, buffers, null and
// odd arguments, and exceptions stopping at the edge.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "platform/tracing/trace_capture.h"
#include "src/base/tracing.h"
#include "src/entry/export_edge.h"
#include "src/util/text_conversions.h"
#include "tests/exports/facade_access.h"
#include "tests/exports/scripted_manager.h"
#include "zrn/config_manager.h"

namespace ZRNConfigManager::testing {
namespace {

constexpr zrn_wchar canary = 0xAAAA;
const wide_string store_a = u"https://a.example:443";
const wide_string store_b = u"https://b.example:443";
const wide_string conflict =
    u"Multiple stores are attempting to configure your app settings. Applying default settings.";

class ExportedFunctions : public ::testing::Test {
 protected:
  void SetUp() override {
    ftu_processor_interface_internals::install_shared(&ftu_manager);
    config_manager_interface_internals::install_shared(&steady_manager, nullptr);
  }
  scripted_manager ftu_manager;
  scripted_manager steady_manager;
};

// ---- The flat e-mail bootstrap ----

TEST_F(ExportedFunctions, CSharpRepeatedUrlTakesItsLastValueInAndEveryPositionGetsTheResult) {
  const zrn_wchar* urls[] = {store_a.c_str(), store_b.c_str(), store_a.c_str()};
  int values[] = {5, 6, 7};
  ftu_manager.claimant = store_a;
  EXPECT_EQ(HlvBootstrapConfigStoreByEmailForCSharp(u"user@a.example", 3, urls, values), 0);
  EXPECT_EQ(ftu_manager.map_given, (std::map<wide_string, int>{{store_a, 7}, {store_b, 6}}));
  EXPECT_EQ(ftu_manager.last_text, "user@a.example");
  EXPECT_EQ(std::vector<int>(values, values + 3), (std::vector<int>{1, 0, 1}));
}

TEST_F(ExportedFunctions, CSharpWithTheFeatureOffGivesTheValuesBackUnifiedPerUrl) {
  const zrn_wchar* urls[] = {store_a.c_str(), store_b.c_str(), store_a.c_str()};
  int values[] = {5, 6, 7};
  ftu_manager.code = codes::feature_disabled;
  EXPECT_EQ(HlvBootstrapConfigStoreByEmailForCSharp(u"user@a.example", 3, urls, values), codes::feature_disabled);
  EXPECT_EQ(std::vector<int>(values, values + 3), (std::vector<int>{7, 6, 7}));
}

TEST_F(ExportedFunctions, CSharpWithoutAPositiveCountBootstrapsAnEmptyMapAndTouchesNoArray) {
  ftu_manager.code = codes::no_claimant;
  const zrn_wchar* urls[] = {store_a.c_str()};
  for (int count : {0, -1, INT_MIN}) {
    int values[] = {5};
    ftu_manager.map_given = {{u"stale", 1}};
    EXPECT_EQ(HlvBootstrapConfigStoreByEmailForCSharp(u"user@a.example", count, urls, values), codes::no_claimant);
    EXPECT_TRUE(ftu_manager.map_given.empty());
    EXPECT_EQ(values[0], 5);
    EXPECT_EQ(HlvBootstrapConfigStoreByEmailForCSharp(u"user@a.example", count, nullptr, nullptr), codes::no_claimant);
  }
}

// ---- Buffers ----

struct buffer_case {
  int capacity;        // -1: a null buffer
  bool receives_text;  // else an empty text when the capacity allows one
};

// Capacities around a text of `length` units: none, one, the text without its terminator,
// exactly enough, and a null buffer.
std::vector<buffer_case> cases_around(std::size_t length) {
  const int n = static_cast<int>(length);
  return {{0, false}, {1, false}, {n, false}, {n + 1, true}, {-1, false}};
}

// Calls `copy_into(buffer, capacity)` with a buffer followed by a canary and checks what it wrote.
template <typename Copy>
void expect_bounded_copies(const wide_string& text, int code_when_copied, Copy copy_into) {
  for (const buffer_case& c : cases_around(text.size())) {
    std::vector<zrn_wchar> buffer(text.size() + 8, canary);
    zrn_wchar* target = c.capacity < 0 ? nullptr : buffer.data();
    const int result = copy_into(target, c.capacity < 0 ? 64 : c.capacity);
    SCOPED_TRACE(c.capacity);
    EXPECT_EQ(result, c.receives_text ? code_when_copied : codes::bad_argument);
    const std::size_t written = c.capacity > 0 ? static_cast<std::size_t>(c.capacity) : 0;
    for (std::size_t i = written; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], canary) << "written past capacity at " << i;
    if (c.receives_text) {
      EXPECT_EQ(wide_string(buffer.data()), text);
    } else if (written > 0) {
      EXPECT_EQ(buffer[0], 0);
    }
  }
}

TEST_F(ExportedFunctions, GetStoreUrlReportsEachStateInBothBuffers) {
  struct row {
    int code;
    wide_string url, message;
  } rows[] = {{codes::success, store_a, u""}, {codes::no_claimant, u"", u""}, {codes::several_claimants, u"", conflict}};
  for (const row& r : rows) {
    ftu_manager.code = r.code;
    ftu_manager.store_url = r.url;
    ftu_manager.message = r.message;
    zrn_wchar url[128], message[128];
    std::fill(std::begin(url), std::end(url), canary);
    std::fill(std::begin(message), std::end(message), canary);
    EXPECT_EQ(HlvGetStoreURL(url, 128, message, 128), r.code);
    EXPECT_EQ(wide_string(url), r.url);
    EXPECT_EQ(wide_string(message), r.message);
  }
}

TEST_F(ExportedFunctions, GetStoreUrlNeverWritesPastEitherCapacity) {
  ftu_manager.code = codes::several_claimants;
  ftu_manager.store_url = store_a;
  ftu_manager.message = conflict;
  zrn_wchar ample[256];
  expect_bounded_copies(store_a, codes::several_claimants,
                        [&](zrn_wchar* buffer, int capacity) { return HlvGetStoreURL(buffer, capacity, ample, 256); });
  expect_bounded_copies(conflict, codes::several_claimants,
                        [&](zrn_wchar* buffer, int capacity) { return HlvGetStoreURL(ample, 256, buffer, capacity); });
  EXPECT_EQ(HlvGetStoreURL(ample, -5, ample + 128, INT_MIN), codes::bad_argument);
}

TEST_F(ExportedFunctions, LastSyncOfFifteenCharactersFitsSixteenUnitsAndNoFewer) {
  steady_manager.last_sync = u"20240101T060000";
  expect_bounded_copies(steady_manager.last_sync, codes::success,
                        [](zrn_wchar* buffer, int capacity) { return HlvGetLastSync(buffer, capacity); });
  // The settings store's own codes: "not found" is the module's 9 too; any other, a store
  // that cannot be read, is 1 (its own 3 would read as "no answer").
  steady_manager.last_sync.clear();
  for (const auto& [store_code, code] : {std::pair{9, 9}, {3, 1}, {6, 1}}) {
    steady_manager.code = store_code;
    zrn_wchar buffer[4] = {canary, canary, canary, canary};
    EXPECT_EQ(HlvGetLastSync(buffer, 4), code) << store_code;
    EXPECT_EQ(buffer[0], 0);
    int interval = 0;
    EXPECT_EQ(HlvGetPollingInterval(&interval), code) << store_code;
  }
}

// Every call through a facade leaves its record. A buffer of any capacity from none to one
// past the need gets the text or the need, and nothing beyond its capacity; the need told
// is exactly enough, also after the record grew between the question and the read.
TEST_F(ExportedFunctions, StoreOutcomesNameTheLastOperationOfEachKindAndTellTheCapacityTheyNeed) {
  ftu_manager.code = codes::feature_disabled;
  EXPECT_EQ(HlvBootstrapConfigStoreByStore(store_a.c_str()), codes::feature_disabled);
  steady_manager.code = codes::several_claimants;
  EXPECT_EQ(HlvForceSync(0, nullptr), codes::several_claimants);

  const int needed = -HlvGetStoreOutcomes(nullptr, 0);
  ASSERT_GT(needed, 1);
  EXPECT_EQ(HlvGetStoreOutcomes(nullptr, 64), -needed);
  for (int capacity = -1; capacity <= needed + 1; ++capacity) {
    SCOPED_TRACE(capacity);
    std::vector<zrn_wchar> buffer(static_cast<std::size_t>(needed) + 8, canary);
    const int result = HlvGetStoreOutcomes(buffer.data(), capacity);
    const std::size_t usable = capacity > 0 ? static_cast<std::size_t>(capacity) : 0;
    for (std::size_t i = usable; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], canary) << "written past capacity at " << i;
    if (capacity < needed) {
      ASSERT_EQ(result, -needed);
      if (usable > 0) {
        EXPECT_EQ(buffer[0], 0);
      }
      continue;
    }
    ASSERT_EQ(result, codes::success);
    const wide_string text(buffer.data());
    ASSERT_EQ(text.size() + 1, static_cast<std::size_t>(needed));
    const web::json::value document = web::json::value::parse(to_utf8(text));
    EXPECT_EQ(document.at("bootstrap_by_store").at("code").as_integer(), codes::feature_disabled);
    EXPECT_EQ(document.at("synchronisation").at("code").as_integer(), codes::several_claimants);
  }

  // A code of two digits replaces one of one: the record grows.
  ftu_manager.code = codes::public_key_unavailable;
  ASSERT_EQ(HlvBootstrapConfigStoreByStore(store_a.c_str()), codes::public_key_unavailable);
  std::vector<zrn_wchar> sized_before(static_cast<std::size_t>(needed) + 8, canary);
  const int grown = -HlvGetStoreOutcomes(sized_before.data(), needed);
  EXPECT_GT(grown, needed);
  EXPECT_EQ(sized_before[0], 0);
  for (std::size_t i = static_cast<std::size_t>(needed); i < sized_before.size(); ++i) ASSERT_EQ(sized_before[i], canary);
  std::vector<zrn_wchar> sized_again(static_cast<std::size_t>(grown));
  ASSERT_EQ(HlvGetStoreOutcomes(sized_again.data(), grown), codes::success);
  EXPECT_EQ(web::json::value::parse(to_utf8(sized_again.data())).at("bootstrap_by_store").at("code").as_integer(),
            codes::public_key_unavailable);
}

// ---- Sets and forced synchronisation ----

TEST_F(ExportedFunctions, ForceSyncCollapsesRepeatsAndWithoutCountPassesAnEmptySet) {
  const zrn_wchar* three[] = {store_a.c_str(), store_a.c_str(), store_a.c_str()};
  steady_manager.code = codes::several_claimants;
  EXPECT_EQ(HlvForceSync(3, three), codes::several_claimants);
  EXPECT_EQ(steady_manager.set_given, std::set<wide_string>{store_a});
  for (int count : {0, -4}) {
    steady_manager.set_pointer = nullptr;
    EXPECT_EQ(HlvForceSync(count, nullptr), codes::several_claimants);
    EXPECT_NE(steady_manager.set_pointer, nullptr);
    EXPECT_TRUE(steady_manager.set_given.empty());
  }
  EXPECT_EQ(ftu_manager.calls, 0);  // the two facades keep separate managers
}

TEST_F(ExportedFunctions, SyncAppConfigSettingsIsTheFacadesForceSync) {
  std::set<wide_string> stores{store_a, store_b};
  ftu_manager.code = codes::feature_disabled;
  EXPECT_EQ(HlvSyncAppConfigSettings(&stores), codes::feature_disabled);
  EXPECT_EQ(ftu_manager.set_pointer, &stores);
  EXPECT_EQ(_initialiseInterfaceObject()->force_sync(&stores), codes::feature_disabled);
  EXPECT_EQ(ftu_manager.calls, 2);
}

TEST_F(ExportedFunctions, DiscoveryAndBootstrapsForwardACopyOfTheText) {
  std::set<wide_string> found;
  EXPECT_EQ(HlvAutoDiscoveryByEmail(u"user@a.example", &found), 0);
  EXPECT_EQ(found.size(), 1u);
  std::map<wide_string, int> stores{{store_a, 0}};
  ftu_manager.claimant = store_a;
  EXPECT_EQ(HlvBootstrapConfigStoreByEmail(u"user@b.example", &stores), 0);
  EXPECT_EQ(ftu_manager.last_text, "user@b.example");
  EXPECT_EQ(stores[store_a], 1);
  EXPECT_EQ(HlvBootstrapConfigStoreByStore(store_b.c_str()), 0);
  EXPECT_EQ(ftu_manager.last_text, "https://b.example:443");
}

TEST_F(ExportedFunctions, OverrideThenRemovalOfThePollingInterval) {
  int interval = 0;
  EXPECT_EQ(HlvOverridePollingInterval(60000), 0);
  EXPECT_EQ(HlvGetPollingInterval(&interval), 0);
  EXPECT_EQ(interval, 60000);
  EXPECT_EQ(HlvRemoveOverridePollingInterval(), 0);
  EXPECT_EQ(HlvGetPollingInterval(&interval), 0);
  EXPECT_EQ(interval, steady_manager.service_interval);
}

// ---- Arguments no caller should pass ----

TEST_F(ExportedFunctions, NullArgumentsAreBadArgumentsAndReachNoManager) {
  std::set<wide_string> set;
  std::map<wide_string, int> map;
  int value = 0;
  const zrn_wchar* with_null[] = {store_a.c_str(), nullptr};
  EXPECT_EQ(HlvAutoDiscoveryByEmail(nullptr, &set), 1);
  EXPECT_EQ(HlvAutoDiscoveryByEmail(u"user@a.example", nullptr), 1);
  EXPECT_EQ(HlvBootstrapConfigStoreByEmail(nullptr, &map), 1);
  EXPECT_EQ(HlvBootstrapConfigStoreByEmail(u"user@a.example", nullptr), 1);
  EXPECT_EQ(HlvBootstrapConfigStoreByEmailForCSharp(nullptr, 0, nullptr, nullptr), 1);
  EXPECT_EQ(HlvBootstrapConfigStoreByEmailForCSharp(u"user@a.example", 1, nullptr, &value), 1);
  EXPECT_EQ(HlvBootstrapConfigStoreByEmailForCSharp(u"user@a.example", 1, with_null, nullptr), 1);
  int two[] = {1, 2};
  EXPECT_EQ(HlvBootstrapConfigStoreByEmailForCSharp(u"user@a.example", 2, with_null, two), 1);
  EXPECT_EQ(two[0], 1);
  EXPECT_EQ(HlvBootstrapConfigStoreByStore(nullptr), 1);
  EXPECT_EQ(HlvSyncAppConfigSettings(nullptr), 1);
  EXPECT_EQ(HlvForceSync(1, nullptr), 1);
  EXPECT_EQ(HlvForceSync(2, with_null), 1);
  EXPECT_EQ(HlvGetPollingInterval(nullptr), 1);
  EXPECT_EQ(ftu_manager.calls, 0);
  EXPECT_EQ(steady_manager.calls, 0);
}

TEST_F(ExportedFunctions, LongTextsAndUnpairedSurrogatesGiveACode) {
  const wide_string long_text(64 * 1024, u'a');
  const wide_string lone_high = u"user\xD800@a.example";
  const wide_string lone_low = u"https://\xDC00.example";
  // An unpaired surrogate of either kind makes the manager's conversion raise; the edge
  // reports 1.
  const std::pair<wide_string, int> rows[] = {
      {long_text, codes::success}, {lone_high, codes::bad_argument}, {lone_low, codes::bad_argument}};
  for (const auto& [text, expected] : rows) {
    std::set<wide_string> set;
    std::map<wide_string, int> map{{text, 3}};
    const zrn_wchar* urls[] = {text.c_str(), text.c_str()};
    int values[] = {4, 4};
    EXPECT_EQ(HlvAutoDiscoveryByEmail(text.c_str(), &set), expected);
    EXPECT_EQ(HlvBootstrapConfigStoreByEmail(text.c_str(), &map), expected);
    EXPECT_EQ(HlvBootstrapConfigStoreByEmailForCSharp(text.c_str(), 2, urls, values), expected);
    EXPECT_EQ(HlvBootstrapConfigStoreByStore(text.c_str()), expected);
    std::set<wide_string> stores{text};
    EXPECT_EQ(HlvSyncAppConfigSettings(&stores), expected);
    EXPECT_EQ(HlvForceSync(2, urls), expected);
  }
}

TEST_F(ExportedFunctions, ExceptionsStopAtTheEdgeWithALevelOneTrace) {
  hlv::tracing::capture_session capture(tracing::provider_control_guid());
  capture.enable(1, 1);
  ftu_manager.throws = true;
  steady_manager.throws = true;
  std::set<wide_string> set;
  std::map<wide_string, int> map;
  const zrn_wchar* urls[] = {store_a.c_str()};
  int values[] = {0};
  int interval = 0;
  zrn_wchar buffer[8] = {canary};
  zrn_wchar message[8] = {canary};
  EXPECT_EQ(HlvAutoDiscoveryByEmail(u"user@a.example", &set), 1);
  EXPECT_EQ(HlvBootstrapConfigStoreByEmail(u"user@a.example", &map), 1);
  EXPECT_EQ(HlvBootstrapConfigStoreByEmailForCSharp(u"user@a.example", 1, urls, values), 1);
  EXPECT_EQ(HlvBootstrapConfigStoreByStore(store_a.c_str()), 1);
  EXPECT_EQ(HlvGetStoreURL(buffer, 8, message, 8), 1);
  EXPECT_EQ(buffer[0], 0);  // an empty text, never what the buffer held before
  EXPECT_EQ(message[0], 0);
  EXPECT_EQ(HlvSyncAppConfigSettings(&set), 1);
  EXPECT_EQ(HlvForceSync(1, urls), 1);
  buffer[0] = canary;
  EXPECT_EQ(HlvGetLastSync(buffer, 8), 1);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(HlvGetPollingInterval(&interval), 1);
  EXPECT_EQ(HlvOverridePollingInterval(1000), 1);
  EXPECT_EQ(HlvRemoveOverridePollingInterval(), 1);

  std::vector<int> numbers;
  for (const auto& record : capture.records()) {
    EXPECT_EQ(record.level, 1);
    numbers.push_back(record.message_number);
  }
  EXPECT_EQ(numbers, (std::vector<int>{40, 41, 42, 43, 44, 45, 47, 48, 49, 50, 51}));
}

// The edge's table: each entry point's row sends its own number and the exception's words.
TEST(ExportEdge, EveryEntryPointTracesItsOwnNumber) {
  hlv::tracing::capture_session capture(tracing::provider_control_guid());
  capture.enable(1, 1);
  const int last = static_cast<int>(exports::entry_point::last);
  for (int i = 0; i <= last; ++i) exports::trace_escaped_exception(static_cast<exports::entry_point>(i), "boom");
  exports::trace_escaped_exception(exports::entry_point::force_sync, nullptr);
  std::vector<int> numbers, expected;
  for (int i = 0; i <= last; ++i) expected.push_back(40 + i);
  expected.push_back(47);
  const auto records = capture.records();
  for (const auto& record : records) numbers.push_back(record.message_number);
  EXPECT_EQ(numbers, expected);
  ASSERT_EQ(records.size(), expected.size());
  EXPECT_EQ(std::get<std::string>(records.front().args.at(0)), "boom");
  EXPECT_EQ(std::get<std::string>(records.back().args.at(0)), "NULL");
}

}  // namespace
}  // namespace ZRNConfigManager::testing
