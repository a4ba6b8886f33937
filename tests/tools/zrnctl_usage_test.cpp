// The tool's answers to bad input, its help, and trace decoding, none of which needs the
// service: every mistake is one line naming it with exit status 2, never a crash.
// gtest comes before the REST SDK, whose U() macro would break it.
#include <gtest/gtest.h>

#include <cpprest/json.h>

#include <signal.h>

#include <filesystem>
#include <fstream>

#include "tests/tools/tool_process.h"

namespace zrnctl_test {
namespace {

namespace fs = std::filesystem;

class ToolUsage : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = make_temporary_folder();
    env.set["HLV_SETTINGS_STORE"] = folder + "/settings.db";
    env.set["HLV_MACHINE_REGISTRY"] = folder + "/machine.reg";
    // Nothing here may reach a service: point both deployments at a closed local port.
    env.set["HLV_PRODUCTION_URL"] = "https://127.0.0.1:9";
    env.set["HLV_STAGING_URL"] = "https://127.0.0.1:9";
    env.unset = {"HLV_TRACE"};
  }
  void TearDown() override { fs::remove_all(folder); }

  void write(const std::string& name, const std::string& text) { std::ofstream(folder + "/" + name) << text; }

  std::string folder;
  environment env;
};

std::size_t line_count(const std::string& text) { return std::count(text.begin(), text.end(), '\n'); }

TEST_F(ToolUsage, BadInputIsOneLineAndStatusTwoWithAndWithoutJson) {
  write("junk.db", "this is not a database, it is a note\n");
  struct bad_input {
    std::vector<std::string> args;
    std::string named;  // what the message must mention
  };
  const std::vector<bad_input> cases = {
      {{}, "subcommand"},
      {{"frob"}, "'frob' is not a command"},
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
      {{"interval", "--override", "60000", "--remove"}, "exclude"},
      {{"settings"}, "subcommand"},
      {{"settings", "flag", "configManagerEnabled", "maybe"}, "on,off"},
      {{"trace"}, "FILE"},
      {{"trace", folder + "/missing.jsonl"}, "cannot read the trace file"},
      {{"trace", folder}, "is a folder"},
      {{"trace", folder + "/junk.db"}, "no trace messages"},
      {{"trace", folder + "/junk.db", "--level", "9"}, "--level"},
      {{"trace", folder + "/junk.db", "--source", "nobody"}, "not a component"},
  };
  for (const auto& c : cases) {
    for (bool json : {false, true}) {
      std::vector<std::string> args = c.args;
      if (json) args.insert(args.begin(), "--json");
      const tool_result r = run_tool(args, env);
      SCOPED_TRACE(::testing::PrintToString(args) + " said: " + r.err);
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(line_count(r.err), 1u);
      EXPECT_EQ(r.err.rfind("zrnctl: ", 0), 0u);
      EXPECT_NE(r.err.find(c.named), std::string::npos);
      if (json) {
        const web::json::value document = web::json::value::parse(r.out);
        EXPECT_EQ(document.at("code").as_integer(), 2);
        EXPECT_FALSE(document.at("error").as_string().empty());
      } else {
        EXPECT_EQ(r.out, "");
      }
    }
  }
}

TEST_F(ToolUsage, ASettingsStoreThatIsNotADatabaseIsNamed) {
  write("junk.db", std::string(4096, 'x'));
  env.set["HLV_SETTINGS_STORE"] = folder + "/junk.db";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"status"}, {"settings", "show"}, {"discover", "ada@example.org"}}) {
    const tool_result r = run_tool(args, env);
    SCOPED_TRACE(args.front() + " said: " + r.err);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(line_count(r.err), 1u);
    EXPECT_NE(r.err.find("junk.db is not a settings database"), std::string::npos);
  }
}

TEST_F(ToolUsage, EveryCommandHasHelpWithAnExample) {
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{}, {"discover"}, {"bootstrap"}, {"sync"}, {"status"}, {"interval"}, {"watch"},
        {"settings"}, {"settings", "show"}, {"settings", "flag"}, {"trace"}}) {
    std::vector<std::string> args = command;
    args.push_back("--help");
    const tool_result r = run_tool(args, env);
    SCOPED_TRACE(::testing::PrintToString(args));
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Example"), std::string::npos);
    std::string usage = "Usage: zrnctl";
    for (const auto& word : command) usage += " " + word;
    EXPECT_NE(r.out.find(usage), std::string::npos) << r.out;
  }
}

TEST_F(ToolUsage, TraceNamesComponentsAndLevelsFiltersAndSkipsABrokenLine) {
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
  EXPECT_NE(r.out.find("warning      config_store_manager      #152  \"https://a.example.org:443\", -3, \"say \\\"hi\\\"\""),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("critical     PollingProcessor"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("{00000000-0000-0000-0000-000000000001}  #10"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("trace.jsonl:4: not a trace message"), std::string::npos) << r.err;

  r = run_tool({"--json", "trace", folder + "/trace.jsonl", "--level", "2"}, env);
  ASSERT_EQ(r.status, 0);
  web::json::value document = web::json::value::parse(r.out);
  EXPECT_EQ(document.at("code").as_integer(), 0);
  EXPECT_EQ(document.at("skipped_lines").as_integer(), 1);
  ASSERT_EQ(document.at("messages").size(), 2u);
  EXPECT_EQ(document.at("messages").at(0).at("component").as_string(), "PollingProcessor");
  EXPECT_EQ(document.at("messages").at(0).at("level_name").as_string(), "critical");

  r = run_tool({"--json", "trace", folder + "/trace.jsonl", "--source", "CONFIG_STORE_MANAGER"}, env);
  ASSERT_EQ(r.status, 0);
  document = web::json::value::parse(r.out);
  ASSERT_EQ(document.at("messages").size(), 1u);
  const web::json::value& values = document.at("messages").at(0).at("values");
  EXPECT_EQ(values.at(0).at("wide").as_string(), "https://a.example.org:443");
  EXPECT_EQ(values.at(1).at("int").as_integer(), -3);
  EXPECT_EQ(values.at(2).at("narrow").as_string(), "say \"hi\"");
}

// A trace from another version of the module: one number this catalogue knows, one it knows
// with other values, one it does not know.
TEST_F(ToolUsage, TraceShowsTheCatalogueTextsAndTheNumberWhereNoTextIsKnown) {
  write("catalogue.json", R"({"format":1,"messages":[
      {"source":"{78D3AD68-BC03-38A3-517D-2EA90BCD3215}","number":63,"level":2,"text":"fetch failed: HTTP {0:d}","kinds":["int"]},
      {"source":"{78D3AD68-BC03-38A3-517D-2EA90BCD3215}","number":72,"level":1,"text":"fetch of {0:w} failed: {1:s} {{{1:s}}}","kinds":["wide","narrow"]}]})");
  const std::string store = "{78d3ad68-bc03-38a3-517d-2ea90bcd3215}";
  write("trace.jsonl", R"({"time":"t1","level":2,"source":")" + store + R"(","message":63,"args":[{"int":404}]})" "\n" +
                           R"({"time":"t2","level":1,"source":")" + store +
                           R"(","message":72,"args":[{"wide":"https://a.example.org:443"},{"narrow":"a\nb"}]})" "\n" +
                           R"({"time":"t3","level":1,"source":")" + store + R"(","message":72,"args":[{"int":5}]})" "\n" +
                           R"({"time":"t4","level":3,"source":")" + store + R"(","message":999,"args":[{"int":7}]})" "\n");
  const std::string trace = folder + "/trace.jsonl", catalogue = folder + "/catalogue.json";

  tool_result r = run_tool({"trace", trace, "--catalogue", catalogue}, env);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("config_store_manager      fetch failed: HTTP 404\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("fetch of https://a.example.org:443 failed: a\\nb {a\\nb}\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("config_store_manager      #72  5\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("config_store_manager      #999  7\n"), std::string::npos) << r.out;

  r = run_tool({"trace", trace, "--catalogue", catalogue, "--raw"}, env);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("#63  404\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("fetch failed"), std::string::npos) << r.out;

  environment from_variable = env;
  from_variable.set["HLV_TRACE_CATALOGUE"] = catalogue;
  r = run_tool({"--json", "trace", trace}, from_variable);
  ASSERT_EQ(r.status, 0) << r.err;
  const web::json::value messages = web::json::value::parse(r.out).at("messages");
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages.at(0).at("text").as_string(), "fetch failed: HTTP 404");
  EXPECT_EQ(messages.at(0).at("message").as_integer(), 63);
  EXPECT_EQ(messages.at(1).at("text").as_string(), "fetch of https://a.example.org:443 failed: a\nb {a\nb}");
  EXPECT_FALSE(messages.at(2).has_field("text"));
  EXPECT_FALSE(messages.at(3).has_field("text"));

  // A catalogue the user names must be one.
  write("not-a-catalogue.json", R"({"messages":"none"})");
  for (const std::string& named : {folder + "/missing.json", folder + "/not-a-catalogue.json"}) {
    r = run_tool({"trace", trace, "--catalogue", named}, env);
    EXPECT_EQ(r.status, 2) << named;
    EXPECT_NE(r.err.find(named), std::string::npos) << r.err;
  }
}

TEST_F(ToolUsage, WatchStopsThePollingProcessorCleanlyOnInterrupt) {
  running_tool watch({"watch"}, env);
  const std::string first = watch.next_line();
  ASSERT_NE(first.find("watching"), std::string::npos) << first;
  watch.send(SIGINT);
  const std::string rest = watch.rest_of_output();
  EXPECT_EQ(watch.wait(), 0);
  EXPECT_NE(rest.find("stopped"), std::string::npos) << rest;
}

}  // namespace
}  // namespace zrnctl_test
