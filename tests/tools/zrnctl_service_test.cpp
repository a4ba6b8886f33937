// The tool against the local HTTPS service over real TLS: its exit status is the module's
// code, every --json document parses and carries that code, and a trace written by a real
// run decodes into named components.
// gtest comes before the REST SDK, whose U() macro would break it.
#include <gtest/gtest.h>

#include <cpprest/json.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "tests/support/temporary_folder.h"
#include "tests/tools/tool_process.h"
#include "tools/local_service/local_service.h"

namespace zrnctl_test {
namespace {

namespace fs = std::filesystem;
namespace service = hlv::local_service;

const std::string claimant = "https://alpha.example.org:443";
const std::string other = "https://beta.example.org:443";
const std::string third = "https://gamma.example.org:443";

class ToolAgainstService : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service::trust_process_pki(); }

  void SetUp() override {
    server = std::make_unique<service::service>();
    server->set_domain("example.org", {claimant, other, third});
    server->set_store(claimant, R"({"tessary":{"useForAppConfig":true,"appSettings":{"windows":{"root":{}}}}})");
    server->set_store(other, R"({"tessary":{"catalogue":"beta"}})");
    server->set_store(third, R"({"tessary":{"catalogue":"gamma"}})");
    env.set["HLV_SETTINGS_STORE"] = folder + "/settings.db";
    env.set["HLV_MACHINE_REGISTRY"] = folder + "/machine.reg";
    env.set["HLV_PRODUCTION_URL"] = server->origin();
    env.set["HLV_STAGING_URL"] = server->origin();
    env.unset = {"HLV_TRACE", "SSL_CERT_DIR"};
  }

  tool_result tool(const std::vector<std::string>& args) { return run_tool(args, env); }
  void enable() { ASSERT_EQ(tool({"settings", "flag", "configManagerEnabled", "on"}).status, 0); }

  // Runs with --json and checks that the one document names the command and carries the
  // exit status as its code.
  web::json::value json_of(const std::vector<std::string>& args) {
    std::vector<std::string> with_json = args;
    with_json.insert(with_json.begin(), "--json");
    const tool_result r = tool(with_json);
    SCOPED_TRACE(::testing::PrintToString(args) + " printed " + r.out + r.err);
    web::json::value document;
    EXPECT_NO_THROW(document = web::json::value::parse(r.out));
    EXPECT_EQ(document.at("code").as_integer(), r.status);
    EXPECT_TRUE(document.at("command").is_string());
    return document;
  }

  hlv::testing::temporary_folder temporary{"zrnctl-test"};
  const std::string folder = temporary.path();
  std::unique_ptr<service::service> server;
  environment env;
};

TEST_F(ToolAgainstService, ExitStatusIsTheModulesCode) {
  tool_result r = tool({"discover", "ada@example.org"});
  EXPECT_EQ(r.status, 8) << r.out << r.err;
  EXPECT_NE(r.out.find("feature disabled (8)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("zrnctl settings flag configManagerEnabled on"), std::string::npos) << r.out;

  enable();
  r = tool({"bootstrap", "--store", "Alpha.Example.org"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("claims app settings (stored and applied)"), std::string::npos) << r.out;

  service::scenario corrupt;
  corrupt.signature = service::signature_mode::corrupt;
  server->set_scenario("store", corrupt, other);
  r = tool({"bootstrap", "--store", other});
  EXPECT_EQ(r.status, 15) << r.out << r.err;
  EXPECT_NE(r.out.find("refused (signature not valid)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("signature not valid (15)"), std::string::npos) << r.out;
}

TEST_F(ToolAgainstService, EveryJsonDocumentParsesAndCarriesTheCode) {
  EXPECT_EQ(json_of({"discover", "ada@example.org"}).at("code").as_integer(), 8);
  enable();
  const web::json::value discovered = json_of({"discover", "ada@example.org"});
  EXPECT_EQ(discovered.at("code").as_integer(), 0);
  EXPECT_EQ(discovered.at("stores").size(), 3u);

  const web::json::value bootstrapped = json_of({"bootstrap", "--email", "ada@example.org"});
  EXPECT_EQ(bootstrapped.at("code").as_integer(), 0);
  int claims = 0;
  for (const auto& store : bootstrapped.at("stores").as_array())
    claims += store.at("outcome").as_string() == "claims app settings";
  EXPECT_EQ(claims, 1);

  const web::json::value status = json_of({"status"});
  EXPECT_EQ(status.at("stores").size(), 3u);
  EXPECT_EQ(status.at("app_settings").at("state").as_string(), "applied");
  EXPECT_EQ(status.at("app_settings").at("store").as_string(), claimant);
  EXPECT_EQ(status.at("feature_flag").as_bool(), true);
  EXPECT_EQ(status.at("staging").at("on").as_bool(), false);
  // The interval is the one of the last store fetched, gamma, which claims nothing: 24 hours.
  EXPECT_EQ(status.at("polling_interval_ms").as_integer(), 86400000);
  EXPECT_EQ(status.at("override_interval_ms"), web::json::value::null());
  EXPECT_EQ(status.at("last_sync").as_string().size(), 15u);

  server->remove_store(third);
  const web::json::value synced = json_of({"sync"});
  EXPECT_EQ(synced.at("code").as_integer(), 0);
  bool removed = false;
  for (const auto& store : synced.at("stores").as_array())
    if (store.at("url").as_string() == third) removed = store.at("change").as_string() == "removed";
  EXPECT_TRUE(removed) << synced.serialize();

  EXPECT_EQ(json_of({"interval", "--override", "60000"}).at("polling_interval_ms").as_integer(), 60000);
  EXPECT_EQ(json_of({"interval", "--remove"}).at("polling_interval_ms").as_integer(), 86400000);
  EXPECT_EQ(json_of({"interval"}).at("code").as_integer(), 0);
  // Named in other spellings, the stored stores are still the ones synchronised and kept.
  const web::json::value named = json_of({"sync", "ALPHA.example.org", "https://beta.example.org/"});
  EXPECT_EQ(named.at("code").as_integer(), 0);
  ASSERT_EQ(named.at("stores").size(), 2u) << named.serialize();
  for (const auto& store : named.at("stores").as_array()) EXPECT_EQ(store.at("change").as_string(), "kept");

  const web::json::value shown = json_of({"settings", "show"});
  ASSERT_EQ(shown.at("blocks").size(), 2u);
  const web::json::value block = json_of({"settings", "show", claimant});
  EXPECT_EQ(block.at("document").at("tessary").at("useForAppConfig").as_bool(), true);
  EXPECT_FALSE(block.at("signature").as_string().empty());
  EXPECT_EQ(json_of({"settings", "show", "no-such-block"}).at("code").as_integer(), 2);
  EXPECT_EQ(json_of({"settings", "flag", "configManagerEnabled", "off"}).at("code").as_integer(), 0);
  EXPECT_EQ(json_of({"sync"}).at("code").as_integer(), 8);
}

TEST_F(ToolAgainstService, BootstrapByEmailSaysWhatBecameOfEachStore) {
  enable();
  service::scenario corrupt;
  corrupt.signature = service::signature_mode::corrupt;
  server->set_scenario("store", corrupt, third);
  const web::json::value result = json_of({"bootstrap", "--email", "ada@example.org"});
  EXPECT_EQ(result.at("code").as_integer(), 0);
  std::map<std::string, std::string> outcomes;
  for (const auto& store : result.at("stores").as_array())
    outcomes[store.at("url").as_string()] = store.at("outcome").as_string();
  EXPECT_EQ(outcomes, (std::map<std::string, std::string>{
                          {claimant, "claims app settings"}, {other, "fetched"}, {third, "refused"}}));
}

// Two processes, one after the other, bootstrapping the same address: the stored claimant
// claiming again is no conflict, and its fresh document is what is stored.
TEST_F(ToolAgainstService, TheEmailBootstrapInASecondProcessIsNoConflict) {
  enable();
  EXPECT_EQ(tool({"bootstrap", "--email", "ada@example.org"}).status, 0);
  server->set_store(claimant, R"({"tessary":{"useForAppConfig":true,"appSettings":{"windows":{"v":2}}}})");
  const tool_result again = tool({"bootstrap", "--email", "ada@example.org"});
  EXPECT_EQ(again.status, 0) << again.out << again.err;
  const web::json::value block = json_of({"settings", "show", claimant});
  EXPECT_EQ(block.at("document").at("tessary").at("appSettings").at("windows").at("v").as_integer(), 2);
  EXPECT_EQ(json_of({"status"}).at("app_settings").at("store").as_string(), claimant);

  server->set_store(other, R"({"tessary":{"useForAppConfig":true,"appSettings":{"windows":{}}}})");
  EXPECT_EQ(tool({"bootstrap", "--store", other}).status, 12);
  EXPECT_EQ(json_of({"settings", "show", claimant}).at("document").at("tessary").at("appSettings").at("windows")
                .at("v").as_integer(), 2);
}

// A settings store that cannot be written: every operation that would write answers with a
// failure code, and what was stored before is still there, as it was.
TEST_F(ToolAgainstService, AReadOnlySettingsStoreFailsAndKeepsTheOldState) {
  enable();
  ASSERT_EQ(tool({"bootstrap", "--email", "ada@example.org"}).status, 0);
  const web::json::value blocks_before = json_of({"settings", "show"}).at("blocks");
  server->set_store(claimant, R"({"tessary":{"useForAppConfig":true,"appSettings":{"windows":{"v":2}}}})");
  server->set_store(other, R"({"tessary":{"useForAppConfig":true,"appSettings":{"windows":{}}}})");
  server->remove_store(third);

  // Readable, not writable: by the owner's permissions, and as another user for a root run.
  const std::string roots = folder + "/roots.pem";
  fs::copy_file(std::getenv("SSL_CERT_FILE"), roots);
  env.set["SSL_CERT_FILE"] = roots;
  const auto read_only = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  for (const auto& entry : fs::directory_iterator(folder)) fs::permissions(entry.path(), read_only);
  fs::permissions(folder, read_only | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec);
  env.unprivileged = true;
  const std::vector<std::vector<std::string>> writing = {
      {"bootstrap", "--email", "ada@example.org"}, {"bootstrap", "--store", claimant},
      {"bootstrap", "--store", other}, {"sync"}, {"sync", claimant}};
  for (const auto& command : writing) {
    const tool_result r = tool(command);
    EXPECT_EQ(r.status, 20) << ::testing::PrintToString(command) << r.out << r.err;
    EXPECT_NE(r.out.find("settings store not writable (20)"), std::string::npos) << r.out;
  }
  env.unprivileged = false;
  fs::permissions(folder, fs::perms::owner_all);
  for (const auto& entry : fs::directory_iterator(folder)) fs::permissions(entry.path(), fs::perms::owner_all);

  EXPECT_EQ(json_of({"settings", "show"}).at("blocks"), blocks_before);
  EXPECT_EQ(json_of({"status"}).at("app_settings").at("store").as_string(), claimant);
}

TEST_F(ToolAgainstService, TraceDecodesTheFileOfARealRun) {
  const std::string trace = folder + "/trace.jsonl";
  enable();
  env.set["HLV_TRACE"] = "level=4,flags=1,file=" + trace;
  ASSERT_EQ(tool({"bootstrap", "--email", "ada@example.org"}).status, 0);
  env.unset.push_back("HLV_TRACE");
  env.set.erase("HLV_TRACE");

  const web::json::value decoded = json_of({"trace", trace});
  ASSERT_EQ(decoded.at("code").as_integer(), 0);
  EXPECT_EQ(decoded.at("skipped_lines").as_integer(), 0);
  ASSERT_GT(decoded.at("messages").size(), 0u);
  std::set<std::string> components;
  for (const auto& message : decoded.at("messages").as_array()) {
    components.insert(message.at("component").as_string());
    EXPECT_NE(message.at("level_name").as_string().rfind("level ", 0), 0u);
  }
  EXPECT_TRUE(components.count("config_store_manager")) << decoded.serialize();
  for (const auto& component : components) EXPECT_NE(component.front(), '{') << component;

  const tool_result text = tool({"trace", trace, "--source", "config_store_manager", "--level", "3"});
  EXPECT_EQ(text.status, 0);
  EXPECT_NE(text.out.find("config_store_manager"), std::string::npos);
  EXPECT_EQ(text.out.find("information"), std::string::npos);
}

}  // namespace
}  // namespace zrnctl_test
