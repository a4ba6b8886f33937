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

#include "tests/support/closed_port.h"
#include "tests/support/plain_listener.h"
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
  child_result run(const std::map<std::string, std::string>& set, std::string argument = "") {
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
    char* argv[] = {program.data(), argument.empty() ? nullptr : argument.data(), nullptr};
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

  // The staging switch file, on or off; its path.
  std::string write_registry(bool staging_on) {
    const fs::path file = folder_ / "machine.reg";
    std::ofstream(file, std::ios::binary)
        << "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Halvane\\GlobalAppConfig]\n"
        << "\"EnableAppConfigStagingEnv\"=dword:0000000" << (staging_on ? 1 : 0) << "\n";
    return file.string();
  }

  static std::vector<std::string> output_lines(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream text(out);
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }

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

TEST_F(Environment, AnEndpointVariableThatIsAnHttpsOriginReplacesTheHost) {
  const struct {
    const char* value;
    const char* store_lookup;
  } rows[] = {
      {"https://127.0.0.1:8443", "https://127.0.0.1:8443/ads/root/url/\n"},
      {"HTTPS://LocalHost:8443/", "https://localhost:8443/ads/root/url/\n"},
  };
  for (const auto& r : rows) {
    child_result child = run({{"HLV_PRODUCTION_URL", r.value}});
    ASSERT_EQ(child.exit_code, 0) << r.value << ": " << child.err;
    EXPECT_EQ(child.out, r.store_lookup) << r.value;
  }
}

// A value that is not https://host[:port] is never replaced by the built-in host: every
// operation that would ask it gives 1 before it sends, reads or writes anything, and the
// traces name the variable.
TEST_F(Environment, AMalformedEndpointVariableRefusesEveryOperationThatWouldUseIt) {
  ZRNConfigManager::testing::plain_listener listener;
  const std::string closed_origin = "https://127.0.0.1:" + std::to_string(ZRNConfigManager::testing::closed_port());
  const struct {
    std::string what;
    std::string variable;
    std::string value;
    bool staging_switch;
  } rows[] = {
      {"empty", "HLV_PRODUCTION_URL", "", false},
      {"over 2048 bytes", "HLV_PRODUCTION_URL", "https://a.example/" + std::string(2100, 'p'), false},
      {"no scheme", "HLV_PRODUCTION_URL", "127.0.0.1:32869", false},
      {"misspelt scheme", "HLV_PRODUCTION_URL", "htps://discovery.example", false},
      {"plain http", "HLV_PRODUCTION_URL", "http://" + listener.address(), false},
      {"path", "HLV_PRODUCTION_URL", "https://discovery.example/extra/path", false},
      {"user information", "HLV_PRODUCTION_URL", "https://ada:secret@discovery.example", false},
      {"fragment", "HLV_PRODUCTION_URL", "https://discovery.example/#top", false},
      {"query", "HLV_PRODUCTION_URL", "https://discovery.example?tenant=1", false},
      {"percent-encoded byte", "HLV_PRODUCTION_URL", "https://disc%6Fvery.example", false},
      {"control byte", "HLV_PRODUCTION_URL", "https://disc\x01very.example", false},
      {"byte that is not UTF-8", "HLV_PRODUCTION_URL", "https://disc\xffvery.example", false},
      {"staging, switch on", "HLV_STAGING_URL", "htps://staging.example", true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    fs::remove(trace_file());
    fs::remove(folder_ / "settings.db");
    std::map<std::string, std::string> environment{
        {r.variable, r.value},
        {"HLV_TRACE", "level=1,flags=1,file=" + trace_file()},
        {"HLV_SETTINGS_STORE", (folder_ / "settings.db").string()},
        {"HLV_MACHINE_REGISTRY", write_registry(r.staging_switch)}};
    if (r.variable == "HLV_STAGING_URL") environment["HLV_PRODUCTION_URL"] = closed_origin;
    child_result child = run(environment, "operations");
    ASSERT_EQ(child.exit_code, 0) << child.err;
    const std::vector<std::string> lines = output_lines(child.out);
    ASSERT_EQ(lines.size(), 2u) << child.out;
    const web::json::value result = web::json::value::parse(lines[1]);
    for (const auto& [operation, code] : result.at("codes").as_object())
      EXPECT_EQ(code.as_integer(), 1) << operation;
    EXPECT_EQ(result.at("requests").as_integer(), 0);
    EXPECT_TRUE(result.at("settings_unchanged").as_bool());
    EXPECT_EQ(listener.connections(), 0);

    // Named at load (10) and by each refused operation (430).
    int named_at_load = 0, named_by_operations = 0;
    for (const web::json::value& line : trace_lines()) {
      const int message = line.at("message").as_integer();
      const std::string first = line.at("args").size() > 0 && line.at("args").at(0).has_field("narrow")
                                    ? line.at("args").at(0).at("narrow").as_string()
                                    : std::string();
      if (message == 10 && first == r.variable) ++named_at_load;
      if (message == 430 && first.rfind(r.variable + " ", 0) == 0) ++named_by_operations;
    }
    EXPECT_EQ(named_at_load, 1);
    EXPECT_EQ(named_by_operations, 6);
  }
}

// A staging value is used only while the switch is on: with it off the operations ask
// production (here a port where nothing listens) as if the variable were not set.
TEST_F(Environment, AMalformedStagingVariableStandsAsideWhileTheSwitchIsOff) {
  const std::string closed_origin = "https://127.0.0.1:" + std::to_string(ZRNConfigManager::testing::closed_port());
  child_result child = run({{"HLV_PRODUCTION_URL", closed_origin},
                            {"HLV_STAGING_URL", "htps://staging.example"},
                            {"HLV_SETTINGS_STORE", (folder_ / "settings.db").string()},
                            {"HLV_MACHINE_REGISTRY", write_registry(false)}},
                           "operations");
  ASSERT_EQ(child.exit_code, 0) << child.err;
  const std::vector<std::string> lines = output_lines(child.out);
  ASSERT_EQ(lines.size(), 2u) << child.out;
  const web::json::value result = web::json::value::parse(lines[1]);
  EXPECT_EQ(result.at("codes").at("bootstrap_by_store").as_integer(), 3);
  EXPECT_EQ(result.at("codes").at("discovery").as_integer(), 4);
  EXPECT_GT(result.at("requests").as_integer(), 0);
}

}  // namespace
