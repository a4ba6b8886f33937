// HLV_TRACE and HLV_PRODUCTION_URL are read while the module loads, so each case runs a
// child process (environment_child.cpp) with its own environment.
#include <gtest/gtest.h>
#include <cpprest/json.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temporary_folder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct child_result {
  int exit_code = -1;
  std::string out;
  std::string err;
};

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class Environment : public ::testing::Test {
 protected:

  // Runs the child with the parent's environment, less every HLV_ variable, plus `set`.
  child_result run(const std::map<std::string, std::string>& set) {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry)
      if (std::strncmp(*entry, "HLV_", 4) != 0) variables.emplace_back(*entry);
    for (const auto& [name, value] : set) variables.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);

    const fs::path out = folder_ / "stdout", err = folder_ / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string program = ENVIRONMENT_CHILD;
    char* argv[] = {program.data(), nullptr};
    pid_t pid = 0;
    child_result result;
    int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(spawned);
      return result;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = read_text(out);
    result.err = read_text(err);
    return result;
  }

  // The trace file's lines, each parsed as JSON.
  std::vector<web::json::value> trace_lines() {
    std::vector<web::json::value> lines;
    std::istringstream text(read_text(trace_file()));
    for (std::string line; std::getline(text, line);) lines.push_back(web::json::value::parse(line));
    return lines;
  }
  std::string trace_file() const { return (folder_ / "trace.jsonl").string(); }

  hlv::testing::temporary_folder temporary_{"environment-test"};
  const fs::path folder_ = temporary_.path();
};

const std::string default_store_lookup = "https://" ZRN_PRODUCTION_HOST "/ads/root/url/\n";

TEST_F(Environment, TraceVariableWritesOneJsonLinePerStatementUpToItsLevel) {
  child_result child = run({{"HLV_TRACE", "level=4,flags=1,file=" + trace_file()}});
  ASSERT_EQ(child.exit_code, 0) << child.err;
  EXPECT_EQ(child.out, default_store_lookup);
  std::vector<web::json::value> lines = trace_lines();
  ASSERT_EQ(lines.size(), 4u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].at("level").as_integer(), static_cast<int>(i + 1));
    EXPECT_EQ(lines[i].at("message").as_integer(), static_cast<int>(i + 11));
    EXPECT_TRUE(lines[i].at("time").is_string());
  }
  EXPECT_EQ(lines[0].at("source").as_string(), "{37F030D6-726C-30E1-46A2-6FC061812ACE}");
  EXPECT_EQ(lines[0].at("args").at(0).at("int").as_integer(), 1);
  EXPECT_EQ(lines[1].at("args").at(0).at("narrow").as_string(), "narrow");
  EXPECT_EQ(lines[2].at("source").as_string(), "{78D3AD68-BC03-38A3-517D-2EA90BCD3215}");
  EXPECT_EQ(lines[2].at("args").at(0).at("wide").as_string(), "wide \xC3\xA9");
  EXPECT_EQ(lines[2].at("args").at(1).at("int").as_integer(), 3);
  EXPECT_EQ(lines[3].at("args").size(), 0u);
}

TEST_F(Environment, TraceVariableLevelAndFlagBitZeroDecide) {
  struct row {
    const char* settings;
    std::size_t lines;
  } rows[] = {{"level=2,flags=1", 2}, {"level=4,flags=0x2", 0}, {"level=0", 0}};
  for (const row& r : rows) {
    fs::remove(trace_file());
    child_result child = run({{"HLV_TRACE", std::string(r.settings) + ",file=" + trace_file()}});
    ASSERT_EQ(child.exit_code, 0) << r.settings << ": " << child.err;
    EXPECT_EQ(trace_lines().size(), r.lines) << r.settings;
  }
}

TEST_F(Environment, MalformedTraceVariableIsIgnoredWithALineOnStandardError) {
  const std::string unwritable = (folder_ / "no-such-folder" / "trace.jsonl").string();
  for (const std::string& settings :
       {std::string("level=banana,file=") + trace_file(), std::string("verbose"), "level=4,file=" + unwritable,
        std::string("level=4,flags=1")}) {
    child_result child = run({{"HLV_TRACE", settings}});
    EXPECT_EQ(child.exit_code, 0) << settings;
    EXPECT_EQ(child.out, default_store_lookup) << settings;
    EXPECT_NE(child.err.find("HLV_TRACE ignored"), std::string::npos) << settings << ": " << child.err;
    EXPECT_FALSE(fs::exists(trace_file())) << settings;
  }
}

TEST_F(Environment, ProductionUrlReplacesTheHostOnlyWhenItIsAnOrigin) {
  struct row {
    const char* value;
    std::string store_lookup;
  } rows[] = {
      {"https://127.0.0.1:8443", "https://127.0.0.1:8443/ads/root/url/\n"},
      {"ftp://127.0.0.1", default_store_lookup},
      {"https://127.0.0.1/some/path", default_store_lookup},
      {"not a url at all", default_store_lookup},
      {"https://", default_store_lookup},
  };
  for (const row& r : rows) {
    fs::remove(trace_file());
    child_result child =
        run({{"HLV_PRODUCTION_URL", r.value}, {"HLV_TRACE", "level=1,flags=1,file=" + trace_file()}});
    ASSERT_EQ(child.exit_code, 0) << r.value << ": " << child.err;
    EXPECT_EQ(child.out, r.store_lookup) << r.value;
    // A value that is ignored says so at level 1 (store manager, message 10) before the
    // child's own level-1 statement.
    std::vector<web::json::value> lines = trace_lines();
    bool ignored = r.store_lookup == default_store_lookup;
    ASSERT_EQ(lines.size(), ignored ? 2u : 1u) << r.value;
    if (ignored) {
      EXPECT_EQ(lines[0].at("message").as_integer(), 10);
      EXPECT_EQ(lines[0].at("args").at(0).at("narrow").as_string(), "HLV_PRODUCTION_URL");
      EXPECT_EQ(lines[0].at("args").at(1).at("narrow").as_string(), r.value);
    }
  }
}

}  // namespace
