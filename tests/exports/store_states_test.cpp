// Every exported function, over every state the settings store can be in, answers with a
// code that its header lists: the store's own codes never reach a caller. The store and the
// facades belong to their process, so each state runs in a process of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "tests/support/closed_port.h"
#include "tests/support/temporary_folder.h"
#include "tests/tools/tool_process.h"

namespace {

namespace fs = std::filesystem;

// Each int function of the C header with the codes of the "Codes:" line above it (up to its
// full stop, or to a semicolon that starts words about other results).
std::map<std::string, std::set<int>> listed_codes() {
  std::ifstream in(ZRN_C_HEADER);
  const std::string header((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::map<std::string, std::set<int>> listed;
  const std::regex declaration(R"(ZRN_API\s+int\s+(\w+)\s*\()");
  for (std::sregex_iterator at(header.begin(), header.end(), declaration), end; at != end; ++at) {
    const std::string before = header.substr(0, static_cast<std::size_t>(at->position()));
    const std::size_t codes = before.rfind("Codes:");
    if (codes == std::string::npos) continue;
    std::istringstream list(before.substr(codes + 6, before.find_first_of(".;", codes) - codes - 6));
    std::string number;
    auto& set = listed[(*at)[1]];
    while (std::getline(list, number, ',')) set.insert(std::stoi(number));
  }
  return listed;
}

// What the read functions must answer: the value, "not found", or 1 for a store that cannot
// be read, never the store's own number.
const std::map<std::string, int> read_code = {
    {"writable", 0}, {"missing", 9}, {"folder", 1}, {"not_a_database", 1},
    {"read_only", 0}, {"locked", 1}, {"full", 0}};

class StoreStates : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    fs::create_directory(folder);
    const std::string service = "https://127.0.0.1:" + std::to_string(ZRNConfigManager::testing::closed_port());
    env.set = {{"HLV_SETTINGS_STORE", file},           {"HLV_SETTINGS_BUSY_TIMEOUT_MS", "20"},
               {"HLV_PRODUCTION_URL", service},         {"HLV_STAGING_URL", service},
               {"HLV_MACHINE_REGISTRY", temporary.file("machine.reg")}};
    env.unset = {"HLV_TRACE"};
  }

  zrnctl_test::tool_result child(const std::vector<std::string>& arguments) {
    return zrnctl_test::run_program(STORE_STATE_CHILD, arguments, env);
  }

  hlv::testing::temporary_folder temporary{"store-states"};
  const std::string folder = temporary.file("store");
  const std::string file = folder + "/settings.db";
  zrnctl_test::environment env;
};

TEST_P(StoreStates, EveryExportedFunctionAnswersACodeItsHeaderLists) {
  const std::string state = GetParam();
  std::vector<std::string> probe = {"probe"};
  std::unique_ptr<zrnctl_test::running_tool> holder;
  if (state != "missing" && state != "folder" && state != "not_a_database") {
    ASSERT_EQ(child({"seed"}).status, 0);
  }
  if (state == "missing") {
    env.set["HLV_SETTINGS_STORE"] = folder + "/new/settings.db";
  } else if (state == "folder") {
    fs::create_directory(file);
  } else if (state == "not_a_database") {
    std::ofstream(file) << "plain text, not a database\n";
  } else if (state == "read_only") {
    // Readable, not writable, by the owner's permissions, which the child may not override.
    fs::permissions(file, fs::perms::owner_read);
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    env.bound_by_permissions = true;
  } else if (state == "locked") {
    holder = std::make_unique<zrnctl_test::running_tool>(STORE_STATE_CHILD, std::vector<std::string>{"hold"}, env);
    ASSERT_EQ(holder->next_line(), "ready\n");
  } else if (state == "full") {
    probe.push_back("full");
  }

  const zrnctl_test::tool_result probed = child(probe);
  ASSERT_EQ(probed.status, 0) << probed.out << probed.err;
  if (probed.out == "unavailable\n") GTEST_SKIP() << "the system gives this process no file system of its own";
  const std::map<std::string, std::set<int>> listed = listed_codes();
  ASSERT_GE(listed.size(), 12u);
  std::set<std::string> answered;
  std::istringstream lines(probed.out);
  std::string name;
  for (int code; lines >> name >> code;) {
    answered.insert(name);
    const auto found = listed.find(name);
    if (found == listed.end()) {
      EXPECT_EQ(code, name[0] == '_' ? 1 : 0) << name;  // a facade's pointer, or a function without a code
      continue;
    }
    std::string list;
    for (int each : found->second) list += " " + std::to_string(each);
    EXPECT_EQ(found->second.count(code), 1u) << name << " answered " << code << "; its header lists" << list;
    if (name == "HlvGetLastSync" || name == "HlvGetPollingInterval") {
      EXPECT_EQ(code, read_code.at(state)) << name;
    }
  }
  for (const auto& [function, codes] : listed) EXPECT_EQ(answered.count(function), 1u) << function << " was not called";
}

INSTANTIATE_TEST_SUITE_P(SettingsStore, StoreStates,
                         testing::Values("writable", "missing", "folder", "not_a_database", "read_only", "locked",
                                         "full"));

}  // namespace
