// gtest comes before the REST SDK, whose U() macro would break it.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cpprest/json.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "src/util/text_conversions.h"
#include "zrn/requester.h"

// Runs the local service as a separate process and drives it the way someone at a shell would: by
// arguments, signals, its stdout and its exit code. running_program spawns it with stdout on a
// pipe, so reading a line doubles as waiting for the program to reach that point. The first test
// follows one life of the service, from start through a story change to SIGTERM, asking it over
// HTTPS. The second covers the help text and the exit code for bad usage.
extern char** environ;

namespace ZRNConfigManager {
namespace {

namespace fs = std::filesystem;

const std::string store = "https://a.example.org:443";
const std::string segment = "aHR0cHM6Ly9hLmV4YW1wbGUub3JnOjQ0Mw";  // base64url of the store URL

// The temporary stream is flushed and closed at the end of the statement, so the whole text is in
// the file before a later SIGHUP tells the program to read it.
void write_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::trunc) << text; }

// The program started with its stdout on a pipe, so the test waits for what it says.
class running_program {
 public:
  // The argument strings are taken by value because argv points into them, and they must stay in
  // place until posix_spawn has returned.
  explicit running_program(std::vector<std::string> arguments) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> argv{const_cast<char*>(HLV_LOCAL_SERVICE_PROGRAM)};
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid, HLV_LOCAL_SERVICE_PROGRAM, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its copy of the write end. While it stays open the pipe never reports
    // end of file, and rest() would wait for ever.
    close(fds[1]);
    output = fdopen(fds[0], "r");
  }
  running_program(const fs::path& story, const fs::path& state)
      : running_program({"--story", story.string(), "--state-file", state.string()}) {}
  // A test that leaves early through a failed ASSERT still has its child running, so it is killed
  // and reaped here. The guard matters: kill with a pid of -1 would signal every process the user
  // may signal.
  ~running_program() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (output) fclose(output);
  }
  // Blocks until a line or end of file arrives. The newline is kept, so a blank line is "\n" and
  // an empty result means end of file; a line over 511 characters comes back in pieces.
  std::string next_line() {
    char line[512] = {};
    return fgets(line, sizeof line, output) ? line : "";
  }
  // Reads until the pipe closes, which for this program means until it exits. Call it before
  // exit_status(): a child blocked on a full pipe would never end.
  std::string rest() {
    std::string text;
    for (std::string line = next_line(); !line.empty(); line = next_line()) text += line;
    return text;
  }
  int stop(int signal_number) {
    kill(pid, signal_number);
    return exit_status();
  }
  // Gives -1 when a signal killed the child, so a clean stop can be told from a death by SIGTERM.
  // Resetting pid keeps the destructor from signalling a process already reaped.
  int exit_status() {
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  pid_t pid = -1;
  FILE* output = nullptr;
};

TEST(LocalServiceProgram, ServesTheStoryReReadsItOnHangupAndStopsCleanly) {
  std::string folder_pattern = (fs::temp_directory_path() / "hlv-program-test-XXXXXX").string();
  // mkdtemp overwrites the XXXXXX in place, so it needs a writable buffer ending in a null
  // character.
  std::vector<char> buffer(folder_pattern.begin(), folder_pattern.end());
  buffer.push_back('\0');
  ASSERT_NE(mkdtemp(buffer.data()), nullptr);
  const fs::path folder = buffer.data();
  const fs::path story = folder / "story.json", state = folder / "state.json";
  write_text(story, R"({"domains":{"example.org":["https://a.example.org"]},
                        "stores":{")" + store + R"(":{"tessary":{"useForAppConfig":true}}}})");

  running_program program(story, state);
  // The state file is opened only after this line has been read, since before it the program may
  // not have written the port yet.
  ASSERT_NE(program.next_line().find("listening"), std::string::npos);
  std::ifstream state_in(state);
  const web::json::value told = web::json::value::parse(state_in);
  const std::string origin = told.at("origin").as_string();
  EXPECT_EQ(origin, "https://127.0.0.1:" + std::to_string(told.at("port").as_integer()));
  setenv("SSL_CERT_FILE", told.at("trusted_root_file").as_string().c_str(), 1);

  config_requester requester;
  const web::uri store_uri(origin + "/ads/root/url/" + segment + "/product/tessary/os/windows/");
  payload answer = requester.query_async(store_uri);
  EXPECT_TRUE(answer.value.at("tessary").at("useForAppConfig").as_bool());
  EXPECT_TRUE(answer.has_signature());
  EXPECT_EQ(requester.query_async(web::uri(origin + "/ads/root/domain/example.org/"))
                .value.at("tessary").at("serviceUrls").size(), 1u);

  write_text(story, R"({"domains":{"example.org":[]},"stores":{}})");
  kill(program.pid, SIGHUP);
  // Waiting for this line keeps the next request from racing the reload and being answered from
  // the old story.
  ASSERT_NE(program.next_line().find("re-read"), std::string::npos);
  answer = requester.query_async(store_uri);
  EXPECT_FALSE(answer.has_value());
  EXPECT_EQ(answer.fetch_status, -1);

  EXPECT_EQ(program.stop(SIGTERM), 0);
  // Checked before remove_all, so that it is the program's own removal of the file that is tested.
  EXPECT_FALSE(fs::exists(state));
  fs::remove_all(folder);
}

TEST(LocalServiceProgram, HelpSaysHowToRunItByHandAndBadUsageExitsWithTwo) {
  running_program help({"--help"});
  const std::string text = help.rest();
  EXPECT_EQ(help.exit_status(), 0);
  for (const char* part : {"--story", "--state-file", "\"domains\"", "\"stores\"", "SIGHUP", "SSL_CERT_FILE",
                           "HLV_PRODUCTION_URL", "the process that started it ends"})
    EXPECT_NE(text.find(part), std::string::npos) << part;

  // The rows are no arguments, an option without its value, a missing --story, a story that does
  // not exist, and an extra --port. The last one uses the program's own path as the story, so that
  // the file at least exists.
  const std::vector<std::vector<std::string>> usage_errors = {
      {}, {"--story"}, {"--state-file", "state.json"}, {"--story", "/nonexistent/story.json", "--state-file", "state.json"},
      {"--story", HLV_LOCAL_SERVICE_PROGRAM, "--state-file", "state.json", "--port", "1"}};
  for (const auto& arguments : usage_errors) {
    running_program wrong(arguments);
    EXPECT_EQ(wrong.rest(), "");
    EXPECT_EQ(wrong.exit_status(), 2) << ::testing::PrintToString(arguments);
  }
}

}  // namespace
}  // namespace ZRNConfigManager
