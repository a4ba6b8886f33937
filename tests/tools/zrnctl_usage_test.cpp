// The tool's answers to bad input, its help, and trace decoding, none of which needs the
// service: every mistake is one line naming it with exit status 2, never a crash.
// gtest comes before the REST SDK, whose U() macro would break it.
#include <gtest/gtest.h>

#include <cpprest/json.h>

#include <signal.h>
#include <sqlite3.h>

#include <cctype>
#include <filesystem>
#include <fstream>

#include "tests/support/plain_listener.h"
#include "tests/support/temporary_folder.h"
#include "tests/tools/tool_process.h"

namespace zrnctl_test {
namespace {

namespace fs = std::filesystem;

// Each test gets a new fixture object from gtest, so it starts with its own temporary folder and a
// fresh environment and may change both without clean-up. Tests put files in the folder, adjust
// env, pass env to run_tool, and then judge the exit status, stdout and stderr.
class ToolUsage : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only the path is set and no file is made, so a test can tell with fs::exists whether a
    // command created the store.
    env.set["HLV_SETTINGS_STORE"] = folder + "/settings.db";
    // This file is absent too, unless a test writes it. The endpoint test writes and removes it to
    // turn the staging switch on and off.
    env.set["HLV_MACHINE_REGISTRY"] = folder + "/machine.reg";
    // Nothing here may reach a service: point both deployments at a closed local port.
    env.set["HLV_PRODUCTION_URL"] = "https://127.0.0.1:9";
    env.set["HLV_STAGING_URL"] = "https://127.0.0.1:9";
    // The endpoint test puts this same name into set while it is still listed here, so its trace
    // check depends on set winning over unset.
    env.unset = {"HLV_TRACE"};
  }

  // The stream is a temporary that dies at the end of the statement, so the file is flushed and
  // closed before the tool runs. Writing the same name again replaces the old content.
  void write(const std::string& name, const std::string& text) { std::ofstream(folder + "/" + name) << text; }

  // Must stay declared above folder: members are initialised in declaration order, and folder
  // takes its value from this object. It is also destroyed after folder and env.
  hlv::testing::temporary_folder temporary{"zrnctl-test"};
  const std::string folder = temporary.path();
  // Tests that need a setting for the whole test change this in place; those that vary it per run
  // copy it first, so that one run's value can't leak into the next.
  environment env;
};

// Counts newline characters, not stretches of text. A message without a final newline gives 0, so
// expecting 1 also requires the line to be ended.
std::size_t line_count(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

TEST_F(ToolUsage, BadInputIsOneLineAndStatusTwoWithAndWithoutJson) {
  // Serves only as the FILE argument of trace. Because it exists, the --level and --source rows
  // can fail only on the option and not on a missing file.
  write("junk.db", "this is not a database, it is a note\n");
  struct bad_input {
    std::vector<std::string> args;
    std::string named;  // what the message must mention
  };
  // The message is matched by substring, so a row holds just the part that identifies the mistake.
  // The first row runs the tool with no arguments at all. The limit 2147483647 in the interval row
  // is the largest signed 32-bit number.
  const std::vector<bad_input> cases = {
      {{}, "subcommand"},
      {{"frob"}, "'frob' is not a command"},
      {{"synk"}, "did you mean 'sync'"},
      {{"help", "stauts"}, "did you mean 'status'"},
      {{"settings", "flg"}, "did you mean 'flag'"},
      {{"status", "--bogus"}, "--bogus"},
      {{"discover"}, "EMAIL"},
      {{"discover", "ada.example.org"}, "not an e-mail address"},
      {{"discover", "ada@exa mple.org"}, "space"},
      {{"discover", "ada@\xff\xfe.org"}, "not valid UTF-8"},
      {{"bootstrap"}, "--email"},
      {{"bootstrap", "--email", "ada@example.org", "--store", "https://a.example.org"}, "exclude"},
      {{"bootstrap", "--store", "ftp://a.example.org"}, "scheme"},
      {{"bootstrap", "--store", "https://a.example.org:99999"}, "port"},
      {{"bootstrap", "--store", "https://"}, "host"},
      {{"sync", "https://a..example.org"}, "empty label"},
      {{"interval", "--override", "soon"}, "--override"},
      {{"interval", "--override", "-1"}, "--override"},
      {{"interval", "--override", "1.5"}, "--override: '1.5' is not a whole number of milliseconds from 0 to 2147483647"},
      {{"interval", "--override", "60000", "--remove"}, "exclude"},
      {{"settings"}, "subcommand"},
      {{"settings", "flag", "configManagerEnabled", "maybe"}, "on,off"},
      {{"settings", "flag", "configmanagerenabled", "on"}, "did you mean 'configManagerEnabled'"},
      {{"settings", "flag", "someOtherFlag", "on"}, "not a flag the module reads"},
      {{"--timeout", "0", "status"}, "--timeout"},
      {{"--settings-store", "", "status"}, "empty"},
      {{"trace"}, "FILE"},
      {{"trace", folder + "/missing.jsonl"}, "cannot read the trace file"},
      {{"trace", folder}, "is a folder"},
      {{"trace", folder + "/junk.db"}, "no trace messages"},
      {{"trace", folder + "/junk.db", "--level", "9"}, "--level"},
      {{"trace", folder + "/junk.db", "--source", "nobody"}, "not a component"},
  };
  for (const auto& c : cases) {
    for (bool json : {false, true}) {
      // A copy, so that putting --json in front leaves the row itself unchanged.
      std::vector<std::string> args = c.args;
      if (json) args.insert(args.begin(), "--json");
      const tool_result r = run_tool(args, env);
      SCOPED_TRACE(::testing::PrintToString(args) + " said: " + r.err);
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(line_count(r.err), 1u);
      // Searching backwards from position 0 can match only at position 0, so this means "starts
      // with"; a prefix further on gives npos.
      EXPECT_EQ(r.err.rfind("zrnctl: ", 0), 0u);
      EXPECT_NE(r.err.find(c.named), std::string::npos);
      if (json) {
        // Parsing throws on text that is not JSON, and gtest reports the exception as a failure,
        // so this line is also a check of stdout.
        const web::json::value document = web::json::value::parse(r.out);
        EXPECT_EQ(document.at("code").as_integer(), 2);
        EXPECT_EQ(document.at("result").as_string(), "usage error");
        // Only the type is checked, because rows such as the empty one or 'frob' hold no valid
        // command to compare with.
        EXPECT_TRUE(document.at("command").is_string());
        EXPECT_FALSE(document.at("error").as_string().empty());
      } else {
        // Without --json the message belongs on stderr alone, so a program reading stdout never
        // takes an error for a result.
        EXPECT_EQ(r.out, "");
      }
    }
  }
}

// Arguments no one means: pasted megabytes, bytes that are not UTF-8. Each gets one short
// line and status 2, and nothing is created.
TEST_F(ToolUsage, HugeAndNonUtf8ArgumentsGetOneShortLine) {
  // Long enough that echoing it would be obvious, yet under the 131072 bytes that Linux allows for
  // a single argument, so it still reaches the tool.
  const std::string huge(100000, 'a');
  // The byte 0xff can't occur anywhere in valid UTF-8, which makes it easy to look for in the
  // answer below.
  const std::string binary = "a\xff\xfe\x01b";
  // The last row is a well-formed command whose store path has an impossibly long file name. It
  // must end with 2 like the others, not with the 1 that an unusable store gives.
  const std::vector<std::vector<std::string>> cases = {
      {"discover", huge + "@example.org"},
      {"discover", "ada@" + huge},
      {"bootstrap", "--store", huge + ".example.org"},
      {"bootstrap", "--store", "https://" + binary},
      {"sync", "https://a.example.org/" + huge},
      {"settings", "flag", huge, "on"},
      {"settings", "flag", binary, "on"},
      {"settings", "show", huge},
      {"settings", "show", binary},
      {"trace", folder + "/" + binary},
      {"trace", folder + "/" + huge},
      {huge},
      {"status", huge},
      {"--settings-store", folder + "/" + huge, "settings", "flag", "configManagerEnabled", "on"},
  };
  for (const auto& args : cases) {
    const tool_result r = run_tool(args, env);
    // Cut to 300 characters, so that a tool which did echo the argument would not flood the test
    // log.
    SCOPED_TRACE(r.err.substr(0, 300));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(line_count(r.err), 1u);
    // The long argument has 100000 bytes, so a message under 600 can't be repeating it in full.
    EXPECT_LT(r.err.size(), 600u);
    // The raw byte must not come back on stderr, where it would make the message itself invalid
    // UTF-8.
    EXPECT_EQ(r.err.find('\xff'), std::string::npos);
    // Checked after each run, since the flag rows would write to the store if their arguments were
    // accepted.
    EXPECT_FALSE(fs::exists(folder + "/settings.db"));
  }
}

// A store that is a folder or not a settings database stops every command that needs it with
// status 1 and a line naming it, and is left as it is; nothing else is created.
TEST_F(ToolUsage, ASettingsStoreTheToolCannotUseIsNamedAndLeftAlone) {
  // The file must not be empty: SQLite takes a zero-length file for a new, empty database, and
  // this row would then test something else.
  write("junk.db", std::string(4096, 'x'));
  fs::create_directory(folder + "/folder.db");
  sqlite3* other = nullptr;
  // This one is a genuine SQLite database with a table of its own, so opening it succeeds and the
  // tool has to look at what it contains to refuse it.
  ASSERT_EQ(sqlite3_open((folder + "/other.db").c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "CREATE TABLE notes(text); INSERT INTO notes VALUES('mine');", nullptr, nullptr, nullptr),
            SQLITE_OK);
  // Closed before the size is taken and before the tool runs, so the content is on disk and no
  // connection of the test holds the file.
  sqlite3_close(other);
  const std::uintmax_t other_size = fs::file_size(folder + "/other.db");
  struct bad_store {
    std::string file;
    std::string named;
  };
  for (const bad_store& store : {bad_store{folder + "/junk.db", "junk.db is not a settings database"},
                                 bad_store{folder + "/other.db", "other.db is not a settings database"},
                                 bad_store{folder + "/folder.db", "folder.db is a folder"}}) {
    env.set["HLV_SETTINGS_STORE"] = store.file;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"status"}, {"settings", "show"}, {"interval"}, {"sync", "--dry-run"},
          {"discover", "ada@example.org"}, {"settings", "flag", "configManagerEnabled", "on"}}) {
      for (bool json : {false, true}) {
        std::vector<std::string> with = args;
        if (json) with.insert(with.begin(), "--json");
        const tool_result r = run_tool(with, env);
        SCOPED_TRACE(::testing::PrintToString(with) + " said: " + r.err);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(line_count(r.err), 1u);
        EXPECT_NE(r.err.find(store.named), std::string::npos);
        if (json) {
          // The JSON result text goes with the status, so it is the same for all three stores;
          // only the line on stderr tells them apart.
          EXPECT_EQ(web::json::value::parse(r.out).at("result").as_string(), "bad argument or internal failure");
        }
      }
    }
  }
  EXPECT_EQ(fs::file_size(folder + "/junk.db"), 4096u);
  EXPECT_EQ(fs::file_size(folder + "/other.db"), other_size);
  // An empty folder also shows that no database was created inside it.
  EXPECT_TRUE(fs::is_empty(folder + "/folder.db"));
}

// An endpoint variable the module would refuse ends each command that asks the service with
// 1, naming the variable and why, before anything is sent: a plain listener named by it sees
// no connection and no request is traced. A refused staging value counts only while the
// staging switch is on.
TEST_F(ToolUsage, AMalformedEndpointVariableIsNamedAndNothingIsSent) {
  // One listener serves all rows, so its connection count adds up over the test. A zero after any
  // row means nothing has connected since the start.
  ZRNConfigManager::testing::plain_listener listener;
  // Done while env still holds the endpoints from SetUp, so no refused value can disturb the
  // preparation. ASSERT ends the test here if the flag can't be stored.
  ASSERT_EQ(run_tool({"settings", "flag", "configManagerEnabled", "on"}, env).status, 0);
  const std::string trace = folder + "/trace.jsonl";
  env.set["HLV_TRACE"] = "level=4,flags=1,file=" + trace;
  // Text in the format of a Windows registry export. It reaches the tool through
  // HLV_MACHINE_REGISTRY when a row asks for the staging switch.
  const std::string staging_on =
      "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Halvane\\GlobalAppConfig]\n"
      "\"EnableAppConfigStagingEnv\"=dword:00000001\n";
  const struct {
    std::string variable;
    std::string value;
    std::vector<std::string> args;
    std::string said;  // on stderr
    int status;
    // Defaults to off, so only the row that needs staging spells it out. The same kind of bad
    // staging value gives 1 with the switch on, but just a warning with it off.
    bool staging_switch = false;
  } rows[] = {
      {"HLV_PRODUCTION_URL", "htps://x", {"discover", "a@b.example"}, "HLV_PRODUCTION_URL has a scheme other than https", 1},
      {"HLV_PRODUCTION_URL", "http://" + listener.address(), {"bootstrap", "--store", "a.example.org"},
       "HLV_PRODUCTION_URL uses plain http", 1},
      {"HLV_PRODUCTION_URL", "127.0.0.1:32869", {"bootstrap", "--email", "ada@example.org"},
       "HLV_PRODUCTION_URL names no scheme", 1},
      {"HLV_PRODUCTION_URL", "https://a.example/extra/path", {"sync"}, "HLV_PRODUCTION_URL holds a path", 1},
      {"HLV_PRODUCTION_URL", "", {"watch"}, "HLV_PRODUCTION_URL is empty", 1},
      {"HLV_STAGING_URL", "http://" + listener.address(), {"sync", "https://a.example.org"},
       "HLV_STAGING_URL uses plain http", 1, true},
      // Switch off: a warning, and production (a closed port) is asked as usual.
      {"HLV_STAGING_URL", "https://a.example/extra/path", {"discover", "a@b.example"},
       "warning: HLV_STAGING_URL holds a path", 3},
  };
  for (const auto& r : rows) {
    for (bool json : {false, true}) {
      std::vector<std::string> args = r.args;
      if (json) args.insert(args.begin(), "--json");
      SCOPED_TRACE(::testing::PrintToString(args) + " with " + r.variable + "=" + r.value);
      // Removed before each run so that the text read below can come only from this run. Removing
      // a file that isn't there is no error.
      fs::remove(trace);
      // Written or removed on each pass, because the last row needs the switch off right after a
      // row that turned it on.
      if (r.staging_switch) write("machine.reg", staging_on);
      else fs::remove(folder + "/machine.reg");
      // The bad value goes into a copy and lasts for one run; the staging rows therefore see the
      // closed production port from SetUp again.
      environment with = env;
      with.set[r.variable] = r.value;
      const tool_result result = run_tool(args, with);
      EXPECT_EQ(result.status, r.status) << result.out << result.err;
      EXPECT_NE(result.err.find(r.said), std::string::npos) << result.err;
      if (json) {
        const web::json::value document = web::json::value::parse(result.out);
        EXPECT_EQ(document.at("code").as_integer(), r.status);
      }
      // The remaining row ends with 3 because production really was asked, so the checks that
      // nothing was sent apply only to refused values.
      if (r.status != 1) continue;
      // Besides the fault, a refusal must show the form that would be accepted.
      EXPECT_NE(result.err.find("https://host[:port]"), std::string::npos) << result.err;
      EXPECT_EQ(listener.connections(), 0);
      // If the tool stopped before writing a trace, the stream fails to open and reads as empty
      // text, which rightly passes the search below.
      std::ifstream in(trace);
      const std::string traced((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(traced.find("97DB11E6-8850-37F3-E097-8859F29D7EFD"), std::string::npos) << "a request was traced";
    }
  }
}

// Looking never creates: the read-only commands leave no store and no folder behind, whether
// the store is named by the environment or by --settings-store.
TEST_F(ToolUsage, ReadOnlyCommandsCreateNothing) {
  // Two folder levels are missing, so creating the store would first mean creating folders.
  // Looking for the topmost one catches a stray folder as well as a stray file.
  const std::string missing = folder + "/not/yet/settings.db";
  env.set["HLV_SETTINGS_STORE"] = missing;
  // One well-formed message, because trace ends with 2 on a file that holds none.
  write("trace.jsonl", R"({"time":"t","level":3,"source":"{78d3ad68-bc03-38a3-517d-2ea90bcd3215}","message":1,"args":[]})"
                       "\n");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"status"}, {"--json", "status"}, {"settings", "show"}, {"interval"},
        {"--json", "interval"}, {"sync", "--dry-run"}, {"trace", folder + "/trace.jsonl"}, {"help", "status"},
        {"--version"}, {"--settings-store", folder + "/other/settings.db", "status"}}) {
    const tool_result r = run_tool(args, env);
    SCOPED_TRACE(::testing::PrintToString(args) + " said: " + r.out + r.err);
    // The dry run ends with 8 here and the other commands with 0. The test looks at the first word
    // only, so a sync row with --json in front would need a different condition.
    EXPECT_EQ(r.status, args.front() == "sync" ? 8 : 0);
    EXPECT_FALSE(fs::exists(folder + "/not"));
    // Concerns the row that names its store with --settings-store, whose folder differs from the
    // one in the environment.
    EXPECT_FALSE(fs::exists(folder + "/other"));
  }
  const tool_result status = run_tool({"--json", "status"}, env);
  const web::json::value document = web::json::value::parse(status.out);
  EXPECT_EQ(document.at("settings_store").as_string(), missing);
  EXPECT_FALSE(document.at("settings_store_exists").as_bool());
  EXPECT_EQ(document.at("stores").size(), 0u);
  // The field must be present and null: at() throws if it is left out.
  EXPECT_EQ(document.at("schedule"), web::json::value::null());
}

TEST_F(ToolUsage, AnUnreadableTraceFileIsNamedWithStatusTwo) {
  write("locked.jsonl", "{}\n");
  fs::permissions(folder + "/locked.jsonl", fs::perms::none);
  // Root can read a file whatever its mode, so this asks for a run that permissions do bind;
  // otherwise the file would open when the tests run as root.
  env.bound_by_permissions = true;
  const tool_result r = run_tool({"trace", folder + "/locked.jsonl"}, env);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(line_count(r.err), 1u);
  EXPECT_NE(r.err.find("cannot read the trace file"), std::string::npos) << r.err;
  // A missing file gives the same opening words, so the system's reason is what tells the two
  // cases apart.
  EXPECT_NE(r.err.find("Permission denied"), std::string::npos) << r.err;
}

TEST_F(ToolUsage, SettingsStoreOptionTakesThePlaceOfTheVariable) {
  const std::string chosen = folder + "/chosen.db";
  // The option stands before the command here and after it in the status call below; both places
  // must work.
  ASSERT_EQ(run_tool({"--settings-store", chosen, "settings", "flag", "configManagerEnabled", "on"}, env).status, 0);
  EXPECT_TRUE(fs::exists(chosen));
  // The variable still names this path, so its absence proves that the option replaced the
  // variable and was not merely added to it.
  EXPECT_FALSE(fs::exists(folder + "/settings.db"));
  const tool_result r = run_tool({"--json", "status", "--settings-store", chosen}, env);
  const web::json::value document = web::json::value::parse(r.out);
  EXPECT_EQ(document.at("settings_store").as_string(), chosen);
  EXPECT_EQ(document.at("feature_flag").as_bool(), true);
}

TEST_F(ToolUsage, IntervalSaysWhatItDidAndWarnsBelowTheTick) {
  // The steps depend on their order: nothing is set yet, so removing must succeed and say that
  // there was nothing to remove.
  tool_result r = run_tool({"interval", "--remove"}, env);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("no override is set"), std::string::npos) << r.out;

  // 5000 ms is below the one-minute tick of 60000 ms, so the value is stored and reported as
  // asked, but with a warning that appears both on stderr and in the document.
  r = run_tool({"--json", "interval", "--override", "5000"}, env);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("warning: the polling processor looks once a minute"), std::string::npos) << r.err;
  const web::json::value document = web::json::value::parse(r.out);
  EXPECT_EQ(document.at("warnings").size(), 1u);
  EXPECT_EQ(document.at("polling_interval_ms").as_integer(), 5000);

  // Neither end of the range warns: 60000 is exactly one tick, and 0 is accepted silently as well.
  for (const char* quiet : {"60000", "0"}) {
    r = run_tool({"interval", "--override", quiet}, env);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "") << quiet;
  }
  // The loop left an override of 0 behind, so this also shows that 0 counts as a set override and
  // not as none.
  r = run_tool({"interval", "--remove"}, env);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("override removed"), std::string::npos) << r.out;
}

TEST_F(ToolUsage, VersionAndHelpAsOtherToolsGiveThem) {
  tool_result r = run_tool({"--version"}, env);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("zrnctl ", 0), 0u) << r.out;
  // The prefix "zrnctl " is 7 characters long, so index 7 is where the version starts. at() throws
  // if the output is shorter, and the cast keeps isdigit defined for negative chars.
  EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(r.out.at(7)))) << r.out;
  const tool_result command = run_tool({"version"}, env);
  EXPECT_EQ(command.status, 0);
  EXPECT_EQ(command.out, r.out);
  EXPECT_EQ(run_tool({"--json", "version"}, env).out, run_tool({"--json", "--version"}, env).out);

  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"sync"}, {"settings", "flag"}, {"trace"}}) {
    // Builds the two spellings of one request: for settings flag they are "help settings flag" and
    // "settings flag --help", which must print the same text.
    std::vector<std::string> help_args{"help"}, flag_args = command;
    help_args.insert(help_args.end(), command.begin(), command.end());
    flag_args.push_back("--help");
    const tool_result by_command = run_tool(help_args, env), by_flag = run_tool(flag_args, env);
    EXPECT_EQ(by_command.status, 0);
    EXPECT_EQ(by_command.out, by_flag.out);
  }
  r = run_tool({"help"}, env);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, run_tool({"--help"}, env).out);
}

TEST_F(ToolUsage, EveryCommandHasHelpWithAnExample) {
  // The empty entry stands for the tool itself, run with --help alone.
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{}, {"discover"}, {"bootstrap"}, {"sync"}, {"status"}, {"interval"}, {"watch"},
        {"settings"}, {"settings", "show"}, {"settings", "flag"}, {"trace"}, {"help"}, {"version"}}) {
    std::vector<std::string> args = command;
    args.push_back("--help");
    const tool_result r = run_tool(args, env);
    SCOPED_TRACE(::testing::PrintToString(args));
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Example"), std::string::npos);
    // Grows into the command's full path, such as "Usage: zrnctl settings flag". It is matched as
    // a substring, so options may follow it.
    std::string usage = "Usage: zrnctl";
    for (const auto& word : command) usage += " " + word;
    EXPECT_NE(r.out.find(usage), std::string::npos) << r.out;
  }
}

TEST_F(ToolUsage, TraceNamesComponentsAndLevelsFiltersAndSkipsABrokenLine) {
  // Three whole messages and a fourth cut off inside a string, as when the writer is stopped
  // midway. The second source is in capitals and must still be recognised; the third belongs to no
  // known component.
  write("trace.jsonl",
        R"({"time":"2026-01-01T06:00:00.000Z","level":3,"source":"{78d3ad68-bc03-38a3-517d-2ea90bcd3215}","message":152,"args":[{"wide":"https://a.example.org:443"},{"int":-3},{"narrow":"say \"hi\""}]})"
        "\n"
        R"({"time":"2026-01-01T06:00:01.000Z","level":1,"source":"{7EC5D553-0C3B-30EF-698A-94D7189A1DDA}","message":11,"args":[]})"
        "\n"
        R"({"time":"2026-01-01T06:00:02.000Z","level":2,"source":"{00000000-0000-0000-0000-000000000001}","message":10,"args":[]})"
        "\n"
        R"({"time":"2026-01-01T06:00:03.0)");

  tool_result r = run_tool({"trace", folder + "/trace.jsonl", "--raw"}, env);
  EXPECT_EQ(r.status, 0);
  // Strings are quoted with their inner quotes escaped and integers are bare, so the kinds of the
  // values stay visible in raw output.
  EXPECT_NE(r.out.find("warning      config_store_manager      #152  \"https://a.example.org:443\", -3, \"say \\\"hi\\\"\""),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("critical     PollingProcessor"), std::string::npos) << r.out;
  // A source without a known name is shown by its identifier, so the message is not lost.
  EXPECT_NE(r.out.find("{00000000-0000-0000-0000-000000000001}  #10"), std::string::npos) << r.out;
  // Lines are counted from 1, and the broken one is the fourth. It gives a warning and leaves the
  // status at 0.
  EXPECT_NE(r.err.find("trace.jsonl:4: not a trace message"), std::string::npos) << r.err;

  // A lower number is more severe, and the filter keeps the given level and those below it: levels
  // 1 and 2 stay, level 3 goes. That is why the critical message now comes first.
  r = run_tool({"--json", "trace", folder + "/trace.jsonl", "--level", "2"}, env);
  ASSERT_EQ(r.status, 0);
  web::json::value document = web::json::value::parse(r.out);
  EXPECT_EQ(document.at("code").as_integer(), 0);
  EXPECT_EQ(document.at("skipped_lines").as_integer(), 1);
  ASSERT_EQ(document.at("messages").size(), 2u);
  EXPECT_EQ(document.at("messages").at(0).at("component").as_string(), "PollingProcessor");
  EXPECT_EQ(document.at("messages").at(0).at("level_name").as_string(), "critical");

  // The name is shown in small letters elsewhere, so this checks that the filter ignores case.
  r = run_tool({"--json", "trace", folder + "/trace.jsonl", "--source", "CONFIG_STORE_MANAGER"}, env);
  ASSERT_EQ(r.status, 0);
  document = web::json::value::parse(r.out);
  ASSERT_EQ(document.at("messages").size(), 1u);
  // A reference into document, so document must not be assigned again while values is in use.
  const web::json::value& values = document.at("messages").at(0).at("values");
  EXPECT_EQ(values.at(0).at("wide").as_string(), "https://a.example.org:443");
  EXPECT_EQ(values.at(1).at("int").as_integer(), -3);
  EXPECT_EQ(values.at(2).at("narrow").as_string(), "say \"hi\"");
}

// A trace from another version of the module: one number this catalogue knows, one it knows
// with other values, one it does not know.
TEST_F(ToolUsage, TraceShowsTheCatalogueTextsAndTheNumberWhereNoTextIsKnown) {
  // A text is found by source and number, and kinds lists the value types it expects. In the texts
  // d takes an integer, w a wide string and s a narrow one. Doubled braces stand for literal ones,
  // so {{{1:s}}} prints the second value inside braces.
  write("catalogue.json", R"({"format":1,"messages":[
      {"source":"{78D3AD68-BC03-38A3-517D-2EA90BCD3215}","number":63,"level":2,"text":"fetch failed: HTTP {0:d}","kinds":["int"]},
      {"source":"{78D3AD68-BC03-38A3-517D-2EA90BCD3215}","number":72,"level":1,"text":"fetch of {0:w} failed: {1:s} {{{1:s}}}","kinds":["wide","narrow"]}]})");
  // In small letters here and in capitals in the catalogue, so the lookup has to ignore case.
  const std::string store = "{78d3ad68-bc03-38a3-517d-2ea90bcd3215}";
  // Inside the raw literal, \n in the second message is a JSON escape, so the decoded value holds
  // a real line break. The "\n" after each literal is an ordinary one and ends the trace line.
  write("trace.jsonl", R"({"time":"t1","level":2,"source":")" + store + R"(","message":63,"args":[{"int":404}]})" "\n" +
                           R"({"time":"t2","level":1,"source":")" + store +
                           R"(","message":72,"args":[{"wide":"https://a.example.org:443"},{"narrow":"a\nb"}]})" "\n" +
                           R"({"time":"t3","level":1,"source":")" + store + R"(","message":72,"args":[{"int":5}]})" "\n" +
                           R"({"time":"t4","level":3,"source":")" + store + R"(","message":999,"args":[{"int":7}]})" "\n");
  const std::string trace = folder + "/trace.jsonl", catalogue = folder + "/catalogue.json";

  tool_result r = run_tool({"trace", trace, "--catalogue", catalogue}, env);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("config_store_manager      fetch failed: HTTP 404\n"), std::string::npos) << r.out;
  // The line break in the value is printed as a backslash and n, which keeps each message on one
  // line.
  EXPECT_NE(r.out.find("fetch of https://a.example.org:443 failed: a\\nb {a\\nb}\n"), std::string::npos) << r.out;
  // The number is in the catalogue, but the message carries one integer where a wide and a narrow
  // string are expected, so it falls back to the number and value.
  EXPECT_NE(r.out.find("config_store_manager      #72  5\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("config_store_manager      #999  7\n"), std::string::npos) << r.out;

  r = run_tool({"trace", trace, "--catalogue", catalogue, "--raw"}, env);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("#63  404\n"), std::string::npos) << r.out;
  // With --raw even a message whose text is known shows its number, although a catalogue is given.
  EXPECT_EQ(r.out.find("fetch failed"), std::string::npos) << r.out;

  environment from_variable = env;
  from_variable.set["HLV_TRACE_CATALOGUE"] = catalogue;
  r = run_tool({"--json", "trace", trace}, from_variable);
  ASSERT_EQ(r.status, 0) << r.err;
  const web::json::value messages = web::json::value::parse(r.out).at("messages");
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages.at(0).at("text").as_string(), "fetch failed: HTTP 404");
  EXPECT_EQ(messages.at(0).at("message").as_integer(), 63);
  // JSON does its own escaping, so here the text keeps the real line break that the plain output
  // writes as two characters.
  EXPECT_EQ(messages.at(1).at("text").as_string(), "fetch of https://a.example.org:443 failed: a\nb {a\nb}");
  // When no text fits, the field is left out, not filled with an empty string, so a reader can
  // test for its presence.
  EXPECT_FALSE(messages.at(2).has_field("text"));
  EXPECT_FALSE(messages.at(3).has_field("text"));

  // A catalogue that is not there leaves the numbers, with a warning; a file the user names
  // that is not a catalogue is a mistake on the command line.
  const std::string missing = folder + "/missing.json";
  environment missing_variable = env;
  missing_variable.set["HLV_TRACE_CATALOGUE"] = missing;
  // The same missing file is named once by the option and once by the variable. Comparing the
  // pointer with &env picks the arguments that belong to each environment.
  for (const auto* run : {&env, &missing_variable}) {
    r = run_tool(run == &env ? std::vector<std::string>{"trace", trace, "--catalogue", missing}
                             : std::vector<std::string>{"trace", trace},
                 *run);
    EXPECT_EQ(r.status, 0) << r.err;
    // Compared whole, so any further line on stderr would fail the test.
    EXPECT_EQ(r.err, "zrnctl: warning: the trace catalogue " + missing + " does not exist; messages show their numbers\n");
    EXPECT_NE(r.out.find("config_store_manager      #63  404\n"), std::string::npos) << r.out;
  }
  r = run_tool({"--json", "trace", trace, "--catalogue", missing}, env);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(web::json::value::parse(r.out).at("warnings").size(), 1u);
  // Valid JSON of the wrong shape: messages is a string, not a list. Unlike a missing file, this
  // ends the command with 2.
  write("not-a-catalogue.json", R"({"messages":"none"})");
  r = run_tool({"trace", trace, "--catalogue", folder + "/not-a-catalogue.json"}, env);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("not-a-catalogue.json is not a trace catalogue"), std::string::npos) << r.err;
}

// Stopped by a signal, it exits as shells report a program that signal ended.
TEST_F(ToolUsage, WatchStopsThePollingProcessorCleanlyOnASignalAndSaysWhich) {
  // Shells report 128 plus the signal number: SIGINT is 2 and gives 130, SIGTERM is 15 and gives
  // 143.
  for (const auto& [signal_number, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
    running_tool watch({"watch"}, env);
    // The first line shows that the watch has begun. A signal sent sooner could meet the default
    // action and end the process before it prints its closing line.
    const std::string first = watch.next_line();
    ASSERT_NE(first.find("watching"), std::string::npos) << first;
    watch.send(signal_number);
    const std::string rest = watch.rest_of_output();
    EXPECT_EQ(watch.wait(), status);
    // The processor looks once a minute and the signal follows the first line at once, so no tick
    // is expected to have run.
    EXPECT_NE(rest.find(" stopped after 0 ticks; 0 synchronisations, 0 failed\n"), std::string::npos) << rest;
  }
}

// One JSON document per line, each of the common shape, from the start to the stop.
TEST_F(ToolUsage, WatchStreamsOneJsonLinePerEvent) {
  running_tool watch({"--json", "watch"}, env);
  const web::json::value started = web::json::value::parse(watch.next_line());
  EXPECT_EQ(started.at("event").as_string(), "started");
  watch.send(SIGTERM);
  const std::string rest = watch.rest_of_output();
  EXPECT_EQ(watch.wait(), 143);
  // Exactly one more line may follow the start, so the whole remainder can be parsed as a single
  // document.
  ASSERT_EQ(line_count(rest), 1u) << rest;
  const web::json::value stopped = web::json::value::parse(rest);
  EXPECT_EQ(stopped.at("event").as_string(), "stopped");
  // The closing document repeats the exit status of the process, while the starting one carries 0
  // because nothing has ended yet.
  EXPECT_EQ(stopped.at("code").as_integer(), 143);
  EXPECT_EQ(stopped.at("result").as_string(), "terminated");
  EXPECT_EQ(stopped.at("synchronisations").as_integer(), 0);
  EXPECT_EQ(started.at("code").as_integer(), 0);
  EXPECT_EQ(started.at("result").as_string(), "success");
  for (const auto* document : {&started, &stopped}) {
    EXPECT_EQ(document->at("command").as_string(), "watch");
    const std::string time = document->at("time").as_string();
    // Whole seconds only: 10 characters of date, the T, 8 of time and the Z make 20.
    EXPECT_EQ(time.size(), 20u) << time;  // 2026-01-01T06:00:00Z
    EXPECT_EQ(time.back(), 'Z') << time;
  }
}

}  // namespace
}  // namespace zrnctl_test
