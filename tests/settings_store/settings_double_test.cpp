// The test double's own machinery: faults on the nth call, call records, and the rules it
// shares with the real store.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "src/outside/settings_interface.h"
#include "tests/support/settings_double/settings_double.h"

namespace {

namespace sd = hlv::settings_double;
namespace names = Settings::names;
namespace scopes = Settings::scopes;
namespace selectors = Settings::selectors;
using Settings::SettingsInterface;

// Drives the in-memory store through the SettingsInterface pointer, while the sd functions work
// behind it: they arm faults, seed values and read back what was stored or called. Each test
// begins with a reset, so faults, call records and values from an earlier test cannot shift its
// counts. Most checks pair the two sides, making interface calls and then comparing their codes
// with the state the double reports.
class SettingsDouble : public ::testing::Test {
 protected:
  void SetUp() override { sd::reset(); }
  SettingsInterface* s = SettingsInterface::GetSettingsSharedObject();
};

TEST_F(SettingsDouble, FailsExactlyTheNthCallCountedFromArmingAndLeavesOutputs) {
  sd::set_numeric(sd::utf8(names::module_values), sd::utf8(names::polling_interval), 7);
  int value = 0;
  ASSERT_EQ(0, s->GetNumeric(selectors::module_values, names::module_values, names::polling_interval, &value));
  // The read above came before arming and does not count, so the second counted call is the loop's
  // i = 1. Counted from the reset, i = 0 would have failed instead.
  sd::fail("GetNumeric", 2, sd::codes::busy);
  std::vector<int> results;
  for (int i = 0; i < 3; ++i) {
    // Set afresh each round: without it, the 7 left by the first read would hide whether the
    // failed call wrote anything.
    value = -1;
    results.push_back(s->GetNumeric(selectors::module_values, names::module_values, names::polling_interval, &value));
    if (results.back() != 0) {
      EXPECT_EQ(-1, value) << "a failed call writes no output";
    }
  }
  EXPECT_EQ((std::vector<int>{0, sd::codes::busy, 0}), results);
  EXPECT_EQ(0, s->SetNumeric(scopes::user, selectors::module_values, names::module_values, names::polling_interval, 8))
      << "other operations are unaffected";
}

TEST_F(SettingsDouble, EveryCallFaultAndSeveralFaultsOnOneOperation) {
  // Both faults are armed before the first call and share its count: p0 fails with 5, p1 is
  // stored, p2 fails with 6 and p3 is stored last.
  sd::fail("SetPathMapping", 1, 5);
  sd::fail("SetPathMapping", 3, 6);
  std::vector<int> results;
  for (int i = 0; i < 4; ++i)
    results.push_back(s->SetPathMapping(selectors::managed, Settings::categories::machine_app_settings,
                                        u"p" + std::u16string(1, u'0' + i)));
  EXPECT_EQ((std::vector<int>{5, 0, 6, 0}), results);
  EXPECT_EQ("p3", sd::path_mapping(2).value_or("")) << "failed writes changed nothing";

  // A call number of 0 makes every call fail until the faults are cleared.
  sd::fail("AddBlockToList", 0, 3);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(3, s->AddBlockToList(selectors::managed, scopes::block_list, names::store_block_list, u"YQ==",
                                   Settings::replace_block, u"{}"));
  EXPECT_TRUE(sd::block_names(sd::sites_list).empty());
  sd::clear_faults();
  EXPECT_EQ(0, s->AddBlockToList(selectors::managed, scopes::block_list, names::store_block_list, u"YQ==",
                                 Settings::replace_block, u"{}"));
}

TEST_F(SettingsDouble, RecordsInputsAndResultsOfEveryCallIncludingFailedOnes) {
  sd::fail("SetSignature", 1, 4);
  s->SetSignature(selectors::managed, u"YQ==", u"sig");
  bool flag = false;
  s->GetBoolean(selectors::blocks, u"\\company\\sites\\YQ==\\tessary\\", names::claim_flag, &flag,
                Settings::block_document);
  auto recorded = sd::calls();
  ASSERT_EQ(2u, recorded.size());
  EXPECT_EQ("SetSignature", recorded[0].operation);
  EXPECT_EQ((std::vector<std::string>{"3", "YQ==", "sig"}), recorded[0].arguments);
  EXPECT_EQ(4, recorded[0].result);
  // Inputs are recorded as text in call order, the selector and the last argument as numbers. The
  // output pointer is left out, so five arguments give four strings.
  EXPECT_EQ((std::vector<std::string>{"0", "\\company\\sites\\YQ==\\tessary\\", "useForAppConfig", "1"}),
            recorded[1].arguments);
  EXPECT_EQ(sd::codes::not_found, recorded[1].result);
  EXPECT_EQ(1, sd::call_count("GetBoolean"));
}

TEST_F(SettingsDouble, ResolvesBooleansAndNamesBlocksLikeTheRealStore) {
  // Seeded without a leading backslash but read below with one: both spellings must reach the same
  // block, and block_name_for must yield the name written out in that path.
  sd::put_block("company\\sites\\", sd::block_name_for("https://a.example:443"),
                "{\"tessary\":{\"useForAppConfig\":true}}");
  bool claims = false;
  EXPECT_EQ(0, s->GetBoolean(selectors::blocks, u"\\company\\sites\\aHR0cHM6Ly9hLmV4YW1wbGU6NDQz\\tessary\\",
                             names::claim_flag, &claims, Settings::block_document));
  EXPECT_TRUE(claims);
  // Removal takes the URL rather than the block name, and the quotes inside it do not stop the
  // match.
  EXPECT_EQ(0, s->RemoveBlocks(selectors::managed, u"https://a.\"example\":443"));
  EXPECT_TRUE(sd::block_names(sd::sites_list).empty());
}

TEST_F(SettingsDouble, CountsFaultsCorrectlyUnderThreads) {
  // Four threads of 25 calls make 100, so the 50th is reached whichever thread makes it. Only the
  // total is certain, not which thread sees the 9.
  sd::fail("SetNumeric", 50, 9);
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 25; ++i)
        if (s->SetNumeric(scopes::user, selectors::module_values, names::module_values, u"v", i) == 9) ++failures;
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(1, failures.load());
  EXPECT_EQ(100, sd::call_count("SetNumeric"));
}

}  // namespace
