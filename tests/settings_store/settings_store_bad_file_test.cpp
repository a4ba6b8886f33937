// The SQLite settings store given a file or folder it cannot use: every operation returns
// a non-zero code, nothing crashes, and a file that is not ours is never changed. Each case
// runs the store in a helper process, since a process opens its store only once.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>

#include "platform/settings_store/settings_store.h"
#include "tests/settings_store/store_test_support.h"
#include "tests/tools/tool_process.h"

namespace {

namespace codes = hlv::settings_store::codes;

// The codes of every operation, as the helper's probe reports them; bound by permissions,
// the helper may not override file permissions (also when the test runs as root).
std::vector<int> probe(const std::string& store_file, bool bound_by_permissions = false) {
  zrnctl_test::environment env;
  env.set["HLV_SETTINGS_STORE"] = store_file;
  env.bound_by_permissions = bound_by_permissions;
  const zrnctl_test::tool_result probed = zrnctl_test::run_program(SETTINGS_STORE_HELPER, {"probe"}, env);
  EXPECT_EQ(probed.status, 0) << "the probe crashed: " << probed.err;
  std::istringstream line(probed.out);
  std::vector<int> results;
  for (int code; line >> code;) results.push_back(code);
  return results;
}

// A failed open leaves no journal beside the file.
void expect_every_operation_fails_with(const std::string& store_file, int code, bool bound_by_permissions = false) {
  auto results = probe(store_file, bound_by_permissions);
  ASSERT_GE(results.size(), 20u);
  for (std::size_t i = 0; i < results.size(); ++i) EXPECT_EQ(code, results[i]) << "operation " << i;
  for (const char* journal : {"-wal", "-shm", "-journal"})
    EXPECT_FALSE(std::filesystem::exists(store_file + journal)) << store_file << journal;
}

class BadStoreFile : public ::testing::Test {
 protected:
  hlv::testing::temporary_folder folder{"hlv-settings"};
};

TEST_F(BadStoreFile, AFreshFileInNewFoldersIsCreatedPrivateAndWorks) {
  auto file = folder.file("a/b/settings.db");
  auto results = probe(file);
  ASSERT_GE(results.size(), 20u);
  EXPECT_EQ(codes::success, results[0]);
  struct stat info {};
  ASSERT_EQ(0, stat(folder.file("a/b").c_str(), &info));
  EXPECT_EQ(0700u, info.st_mode & 0777u);
  ASSERT_EQ(0, stat(folder.file("a").c_str(), &info));
  EXPECT_EQ(0700u, info.st_mode & 0777u);
}

TEST_F(BadStoreFile, AFileThatIsNotADatabaseIsLeftAlone) {
  for (std::string content : {std::string("plain text, not a database\n"), std::string(8192, '\x5a'),
                              std::string("SQLite format 3") /* a header cut short */}) {
    auto file = folder.file("settings.db");
    store_test::write_file(file, content);
    expect_every_operation_fails_with(file, codes::not_a_database);
    EXPECT_EQ(content, store_test::file_bytes(file));
  }
}

TEST_F(BadStoreFile, AnotherProgramsDatabaseIsLeftAlone) {
  auto file = folder.file("other.db");
  {
    store_test::raw_connection other(file);
    ASSERT_EQ(SQLITE_OK, other.execute("CREATE TABLE notes(text); INSERT INTO notes VALUES('mine');"));
  }
  auto before = store_test::file_bytes(file);
  expect_every_operation_fails_with(file, codes::not_a_database);
  EXPECT_EQ(before, store_test::file_bytes(file));
}

TEST_F(BadStoreFile, ADatabaseOfANewerSchemaIsLeftAlone) {
  auto file = folder.file("settings.db");
  ASSERT_EQ(codes::success, probe(file).at(0));
  {
    store_test::raw_connection raw(file);
    ASSERT_EQ(SQLITE_OK, raw.execute("PRAGMA user_version = 2; PRAGMA wal_checkpoint(TRUNCATE);"));
  }
  auto before = store_test::file_bytes(file);
  expect_every_operation_fails_with(file, codes::newer_schema);
  EXPECT_EQ(before, store_test::file_bytes(file));
}

TEST_F(BadStoreFile, APathUnderARegularFileFailsWithStorageFailure) {
  auto blocker = folder.file("not-a-folder");
  store_test::write_file(blocker, "x");
  expect_every_operation_fails_with(blocker + "/settings.db", codes::storage_failure);
  EXPECT_EQ("x", store_test::file_bytes(blocker));
}

TEST_F(BadStoreFile, AFolderWithoutWritePermissionFailsWithStorageFailure) {
  auto locked = folder.file("locked");
  ASSERT_EQ(0, mkdir(locked.c_str(), 0500));
  expect_every_operation_fails_with(locked + "/settings.db", codes::storage_failure, true);
}

}  // namespace
