// The settings file alone, once the module's operations return in a process that keeps the
// store open: a copy of only the file, taken once right after, holds what the store holds.
#include "tests/integration/service_fixture.h"

#include "tests/settings_store/store_contents.h"

namespace store_integration {
namespace {

using SettingsFile = service_test;

const std::string store_a = "https://store-a.example:443";
const std::string store_b = "https://store-b.example:443";

TEST_F(SettingsFile, ACopyOfTheFileAloneHoldsWhatABootstrapAndASynchronisationWrote) {
  const std::string database = std::getenv("HLV_SETTINGS_STORE");
  const hlv::testing::temporary_folder copies("settings-copy");
  auto expect_the_copy_holds_everything = [&](const std::string& after) {
    const auto [copied, held] = store_test::one_copy_of_the_file_alone(database, copies.file(after + ".db"));
    EXPECT_EQ(copied, held) << "after " << after;
  };
  production->set_store(store_a, claimant_document);
  production->set_store(store_b, other_document);
  ASSERT_EQ(manager->bootstrap_config_store_by_store(to_wide(store_a)), codes::success);
  expect_the_copy_holds_everything("bootstrap");
  std::set<wide_string> stores = {to_wide(store_a), to_wide(store_b)};
  ASSERT_EQ(manager->bootstrap_config_store(&stores), codes::success);
  ASSERT_TRUE(applied(store_a));
  expect_the_copy_holds_everything("synchronisation");
  ASSERT_EQ(manager->override_polling_interval(60000), 0);
  expect_the_copy_holds_everything("override");
  std::map<wide_string, int> by_email = {{to_wide(store_b), 0}};
  ASSERT_EQ(manager->bootstrap_config_store_by_email(u"user@example.com", &by_email), codes::no_claimant);
  expect_the_copy_holds_everything("bootstrap by e-mail");
}

}  // namespace
}  // namespace store_integration
