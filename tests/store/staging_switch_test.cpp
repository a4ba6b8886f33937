// The staging switch: which deployments the manager tries, decided by the machine-wide
// .reg-layout file read on every call.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <list>
#include <memory>
#include <optional>
#include <string>

#include "src/outside/machine_registry.h"
#include "src/store/service_endpoint.h"
#include "tests/support/engine_steps.h"
#include "tests/support/settings_double/settings_double.h"
#include "tests/support/temporary_folder.h"

namespace ZRNConfigManager {
namespace {

namespace fs = std::filesystem;
namespace registry = hlv::registry;

// Rows that leave this header out still read correctly, so the tests also show that the reader
// does not depend on it.
const std::string header = "Windows Registry Editor Version 5.00\n\n";
// Ends with its own line end, so a test can append a value line directly after it.
const std::string section = "[HKEY_LOCAL_MACHINE\\Software\\Halvane\\GlobalAppConfig]\n";

// Points HLV_MACHINE_REGISTRY at a file in a temporary folder. Googletest builds a new fixture for
// each test, so no test sees a file written by another, and the file does not exist until write()
// is called.
class StagingSwitch : public ::testing::Test {
 protected:
  void SetUp() override {
    hlv::settings_double::reset();
    file_ = folder_ / "machine.reg";
    // setenv copies the text, so the variable stays valid whatever later happens to file_.
    setenv("HLV_MACHINE_REGISTRY", file_.c_str(), 1);
  }
  // The environment belongs to the whole process, so the variable is removed before another test
  // can pick up this test's path.
  void TearDown() override {
    unsetenv("HLV_MACHINE_REGISTRY");
  }
  // Opening truncates, so each call replaces the whole file. Binary mode keeps CRLF and zero bytes
  // as given. The stream is a temporary that closes at the end of the statement, so the bytes are
  // in the file before the next read.
  void write(const std::string& bytes) { std::ofstream(file_, std::ios::binary) << bytes; }
  // The code of the read, with the value when it succeeded.
  std::pair<int, std::uint32_t> read() {
    // A marker that no row stores in its file. Rows whose read fails expect it back, which shows
    // that a failed read leaves the caller's variable untouched.
    std::uint32_t value = 0xDEADBEEF;
    int code = registry::read_machine_dword(registry::staging_switch_key, registry::staging_switch_value, &value);
    return {code, value};
  }

  // Must stay above folder_, because members are initialised in order of declaration and folder_
  // takes its path from this one.
  hlv::testing::temporary_folder temporary_{"staging-switch"};
  const fs::path folder_ = temporary_.path();
  fs::path file_;
};

// Goes through the manager instead of the reader: whatever the file holds, production is expected
// first, and staging is added behind it only for a dword of exactly 1 under the right key.
TEST_F(StagingSwitch, OnlyDwordOneInTheSectionAddsStaging) {
  struct row {
    const char* what;
    // An empty string is a different case from none: it creates a file of zero bytes.
    std::optional<std::string> file;  // none: no file at all
    bool staging;
  } rows[] = {
      {"absent file", std::nullopt, false},
      {"empty file", "", false},
      {"value 0", header + section + "\"EnableAppConfigStagingEnv\"=dword:00000000\n", false},
      {"value 2", header + section + "\"EnableAppConfigStagingEnv\"=dword:00000002\n", false},
      {"string \"1\"", header + section + "\"EnableAppConfigStagingEnv\"=\"1\"\n", false},
      {"hex bytes", header + section + "\"EnableAppConfigStagingEnv\"=hex:01,00,00,00\n", false},
      {"dword 1 in another section",
       header + "[HKEY_LOCAL_MACHINE\\Software\\Halvane\\Other]\n\"EnableAppConfigStagingEnv\"=dword:00000001\n" +
           section + "\"Unrelated\"=dword:00000001\n",
       false},
      {"dword 1 under another hive",
       header + "[HKEY_CURRENT_USER\\Software\\Halvane\\GlobalAppConfig]\n\"EnableAppConfigStagingEnv\"=dword:1\n",
       false},
      {"dword 1", header + section + "\"EnableAppConfigStagingEnv\"=dword:00000001\n", true},
  };
  // One manager serves all rows, and the row that turns staging on comes last, so a manager that
  // kept its first answer would fail there.
  config_store_manager manager(nullptr);
  for (const row& r : rows) {
    // Clears the file of the previous row, without which the absent-file case would depend on its
    // place in the table. Removing a file that is not there is no error.
    fs::remove(file_);
    if (r.file) write(*r.file);
    // The caller owns the returned list, but not the endpoints it points to.
    std::unique_ptr<std::list<ServiceEndpoint*>> endpoints(store_engine::of(manager).active_endpoints());
    std::list<ServiceEndpoint*> expected{production_endpoint};
    if (r.staging) expected.push_back(staging_endpoint);
    // Compares pointers and their order, so an equal copy of an endpoint, or staging before
    // production, would fail.
    EXPECT_EQ(*endpoints, expected) << r.what;
  }
}

TEST_F(StagingSwitch, IsReadAgainOnEveryCall) {
  config_store_manager manager(nullptr);
  write(header + section + "\"EnableAppConfigStagingEnv\"=dword:00000001\n");
  // The first list must be fetched before the file is rewritten; the same manager then has to give
  // two endpoints and afterwards one.
  std::unique_ptr<std::list<ServiceEndpoint*>> on(store_engine::of(manager).active_endpoints());
  write(header + section + "\"EnableAppConfigStagingEnv\"=dword:00000000\n");
  std::unique_ptr<std::list<ServiceEndpoint*>> off(store_engine::of(manager).active_endpoints());
  EXPECT_EQ(on->size(), 2u);
  EXPECT_EQ(off->size(), 1u);
}

// Calls the reader directly, so a row can tell a missing value from one of an unsupported type;
// through the manager both would simply mean no staging.
TEST_F(StagingSwitch, ReadsTheLayoutsAdministratorsWrite) {
  struct row {
    const char* what;
    std::string file;
    int code;
    std::uint32_t value;
  } rows[] = {
      {"CRLF line ends", "Windows Registry Editor Version 5.00\r\n\r\n" +
                             std::string("[HKEY_LOCAL_MACHINE\\Software\\Halvane\\GlobalAppConfig]\r\n") +
                             "\"EnableAppConfigStagingEnv\"=dword:00000001\r\n",
       registry::read_success, 1},
      {"names in another case, blanks, comments, short hex",
       "; staging for the pilot group\n  [hkey_local_machine\\SOFTWARE\\halvane\\globalappconfig]  \n"
       "; on\n\t\"enableappconfigstagingenv\" = DWORD:1 ; until March\n",
       registry::read_success, 1},
      {"key with a trailing backslash",
       "[HKEY_LOCAL_MACHINE\\Software\\Halvane\\GlobalAppConfig\\]\n\"EnableAppConfigStagingEnv\"=dword:0000002a\n",
       registry::read_success, 42},
      {"UTF-8 byte-order mark", "\xEF\xBB\xBF" + header + section + "\"EnableAppConfigStagingEnv\"=dword:00000001\n",
       registry::read_success, 1},
      {"the last line of a value wins",
       header + section + "\"EnableAppConfigStagingEnv\"=dword:00000001\n" + section +
           "\"EnableAppConfigStagingEnv\"=dword:00000000\n",
       registry::read_success, 0},
      {"a later string replaces a dword",
       header + section + "\"EnableAppConfigStagingEnv\"=dword:00000001\n\"EnableAppConfigStagingEnv\"=\"1\"\n",
       registry::read_unsupported_type, 0xDEADBEEF},
      {"a deleted value", header + section + "\"EnableAppConfigStagingEnv\"=dword:1\n\"EnableAppConfigStagingEnv\"=-\n",
       registry::read_not_found, 0xDEADBEEF},
      {"a deleted key", header + "[-HKEY_LOCAL_MACHINE\\Software\\Halvane\\GlobalAppConfig]\n"
                                 "\"EnableAppConfigStagingEnv\"=dword:1\n",
       registry::read_not_found, 0xDEADBEEF},
      {"nine hex digits", header + section + "\"EnableAppConfigStagingEnv\"=dword:000000001\n",
       registry::read_unsupported_type, 0xDEADBEEF},
      {"no digits", header + section + "\"EnableAppConfigStagingEnv\"=dword:\n", registry::read_unsupported_type,
       0xDEADBEEF},
      {"trailing text", header + section + "\"EnableAppConfigStagingEnv\"=dword:1 yes\n",
       registry::read_unsupported_type, 0xDEADBEEF},
      {"a value line outside any section", "\"EnableAppConfigStagingEnv\"=dword:1\n", registry::read_not_found,
       0xDEADBEEF},
      {"no line end at the end of the file", section + "\"EnableAppConfigStagingEnv\"=dword:00000001",
       registry::read_success, 1},
  };
  for (const row& r : rows) {
    write(r.file);
    // Code and value are compared together, so a failure that still wrote a number is caught.
    EXPECT_EQ(read(), std::make_pair(r.code, r.value)) << r.what;
  }
}

// Builds the file by hand from UTF-8 text. The value with the accented name stands before the
// switch, so the reader has to get past a non-ASCII character to find it.
TEST_F(StagingSwitch, ReadsTheUtf16FilesTheRegistryEditorExports) {
  std::string text = header + section + "\"Caf\xC3\xA9\"=dword:00000002\n\"EnableAppConfigStagingEnv\"=dword:00000001\n";
  // The byte-order mark of little-endian UTF-16: each code unit below is written low byte first.
  std::string bytes = "\xFF\xFE";
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Two UTF-8 bytes become one code unit, written E9 00, and the extra step of i skips the
    // second byte. At the last character compare() only looks at what is left, so it does not read
    // past the end.
    if (text.compare(i, 2, "\xC3\xA9") == 0) {  // U+00E9, the one non-ASCII character
      bytes += "\xE9";
      // Added as a character, because a string literal holding only a zero byte would append
      // nothing.
      bytes += '\0';
      ++i;
      continue;
    }
    bytes += text[i];
    bytes += '\0';
  }
  write(bytes);
  EXPECT_EQ(read(), std::make_pair(registry::read_success, std::uint32_t{1}));
}

}  // namespace
}  // namespace ZRNConfigManager
