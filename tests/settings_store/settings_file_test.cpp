// The settings file alone: a copy of it taken at any time is the whole store, the last
// process out leaves nothing beside it, and a store this user may read but not write is
// read and never changed.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <sstream>

#include "platform/settings_store/settings_store.h"
#include "tests/settings_store/store_contents.h"
#include "tests/settings_store/store_test_support.h"
#include "tests/tools/tool_process.h"

namespace {

namespace fs = std::filesystem;
namespace codes = hlv::settings_store::codes;
namespace names = Settings::names;
namespace scopes = Settings::scopes;
namespace selectors = Settings::selectors;

// The file names in `folder`.
std::set<std::string> files_in(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// The helper program's one line of output, split at spaces.
std::vector<std::string> helper_says(const std::vector<std::string>& arguments, const std::string& store_file,
                                     bool bound_by_permissions = false) {
  zrnctl_test::environment env;
  env.set["HLV_SETTINGS_STORE"] = store_file;
  env.bound_by_permissions = bound_by_permissions;
  const zrnctl_test::tool_result result = zrnctl_test::run_program(SETTINGS_STORE_HELPER, arguments, env);
  EXPECT_EQ(result.status, 0) << result.err;
  std::istringstream line(result.out);
  std::vector<std::string> words;
  for (std::string word; line >> word;) words.push_back(word);
  return words;
}

TEST(SettingsFile, ACopyOfTheFileAloneHoldsEachWriteOnceFolded) {
  Settings::SettingsInterface* s = store_test::store();
  ASSERT_EQ(codes::success, s->InitSettingsOrder(Settings::user_settings_first));
  const hlv::testing::temporary_folder copies("hlv-settings-copy");
  const std::vector<std::function<int()>> writes = {
      [&] { return s->SetFeatureFlag(names::feature_flag, true); },
      [&] { return s->SetNumeric(scopes::user, selectors::module_values, names::module_values, names::polling_interval, 6); },
      [&] { return s->SetString(scopes::user, selectors::module_values, names::module_values, names::last_sync, u"20240101T000000"); },
      [&] { return s->AddBlockToList(selectors::managed, scopes::block_list, names::store_block_list, u"YQ==",
                                     Settings::replace_block, u"{\"tessary\":{\"useForAppConfig\":true}}"); },
      [&] { return s->SetSignature(selectors::managed, u"YQ==", u"signature"); },
      [&] { return s->SetPathMapping(selectors::managed, Settings::categories::machine_app_settings, u"company\\sites\\YQ=="); },
      [&] { return s->SetPublicKey(selectors::managed, u"key"); },
      [&] { return s->RemoveNumeric(scopes::user, selectors::module_values, names::module_values, names::polling_interval); },
      [&] { return s->RemoveBlocks(selectors::managed, u"a"); },
  };
  for (std::size_t i = 0; i < writes.size(); ++i) {
    ASSERT_EQ(codes::success, writes[i]()) << "write " << i;
    // Only the file: a backup, or the one a support engineer asks for, while the store is open.
    const auto [copied, held] = store_test::copy_of_the_file_alone(store_test::store_file(), copies.file("copy.db"));
    EXPECT_EQ(copied, held) << "after write " << i;
  }
}

TEST(SettingsFile, TheLastProcessOutLeavesTheFileAloneAndReadableWithoutWriting) {
  const hlv::testing::temporary_folder folder("hlv-settings");
  const std::string file = folder.file("settings.db");
  helper_says({"write", "p", "3"}, file);
  EXPECT_EQ(files_in(folder.path()), std::set<std::string>{"settings.db"});
  // Byte 18 is 1 for the rollback journal: a reader needs no log index beside the file.
  EXPECT_EQ(store_test::file_bytes(file).at(18), 1);
}

// Readable, not writable, by the owner's permissions; the helper may not override them.
TEST(SettingsFile, AStoreThisUserMayOnlyReadIsReadAndNeverChanged) {
  const hlv::testing::temporary_folder folder("hlv-settings");
  const std::string file = folder.file("store/settings.db");
  helper_says({"write", "p", "1"}, file);
  const std::string before = store_test::store_contents(file);
  fs::permissions(file, fs::perms::owner_read);
  fs::permissions(folder.file("store"), fs::perms::owner_read | fs::perms::owner_exec);
  for (const char* how : {"reading", "writing"}) {
    const std::string read_only = std::to_string(codes::read_only);
    EXPECT_EQ(helper_says({"look", how, "p0"}, file, true), (std::vector<std::string>{"0", "0", read_only, "0"})) << how;
  }
  fs::permissions(folder.file("store"), fs::perms::owner_all);
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(files_in(folder.file("store")), std::set<std::string>{"settings.db"});
  EXPECT_EQ(store_test::store_contents(file), before);
}

TEST(SettingsFile, OpenedForReadingItCreatesNothingAndRefusesWrites) {
  const hlv::testing::temporary_folder folder("hlv-settings");
  const std::string file = folder.file("settings.db");
  helper_says({"write", "p", "1"}, file);
  const std::string before = store_test::store_contents(file);
  EXPECT_EQ(helper_says({"look", "reading", "p0"}, file),
            (std::vector<std::string>{"0", "0", std::to_string(codes::read_only), "0"}));
  EXPECT_EQ(files_in(folder.path()), std::set<std::string>{"settings.db"});
  EXPECT_EQ(store_test::store_contents(file), before);

  const std::string missing = folder.file("missing/settings.db");
  const std::string not_found = std::to_string(codes::not_found);
  EXPECT_EQ(helper_says({"look", "reading", "p0"}, missing).at(0), not_found);
  EXPECT_FALSE(fs::exists(folder.file("missing")));
}

}  // namespace
