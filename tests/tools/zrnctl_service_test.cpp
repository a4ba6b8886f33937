// The tool against the local HTTPS service over real TLS: its exit status is the module's
// code, every --json document parses and carries that code, and a trace written by a real
// run decodes into named components.
// gtest comes before the REST SDK, whose U() macro would break it.
#include <gtest/gtest.h>

#include <cpprest/json.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "tests/settings_store/store_contents.h"
#include "tests/support/closed_port.h"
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
    EXPECT_TRUE(document.at("result").is_string());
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
  EXPECT_NE(r.err.find("feature disabled (8)"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("zrnctl settings flag configManagerEnabled on"), std::string::npos) << r.err;

  enable();
  r = tool({"bootstrap", "--store", "Alpha.Example.org"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("claims app settings (stored and applied)"), std::string::npos) << r.out;

  service::scenario corrupt;
  corrupt.signature = service::signature_mode::corrupt;
  server->set_scenario("store", corrupt, other);
  r = tool({"bootstrap", "--store", other});
  EXPECT_EQ(r.status, 15) << r.out << r.err;
  EXPECT_NE(r.err.find(other + ": not stored: signature not valid (15)"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("result: signature not valid (15)"), std::string::npos) << r.err;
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
    claims += store.at("claims_app_settings").as_bool() && store.at("outcome").as_string() == "applied";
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
  EXPECT_EQ(status.at("last_sync").as_string().size(), 20u);  // 2026-01-01T06:00:00Z
  // A bootstrap re-spreads: the next periodic synchronisation falls within the interval.
  const web::json::value& schedule = status.at("schedule");
  EXPECT_LE(schedule.at("spread").as_integer(), 0);
  EXPECT_GE(schedule.at("spread").as_integer(), -9999);
  EXPECT_EQ(schedule.at("failed_syncs"), web::json::value::null());
  EXPECT_EQ(schedule.at("next_attempt"), web::json::value::null());
  EXPECT_EQ(schedule.at("next_periodic_sync").at("kind").as_string(), "not due");
  EXPECT_EQ(schedule.at("next_periodic_sync").at("due_at").as_string().size(), 20u);
  const tool_result status_text = tool({"status"});
  EXPECT_NE(status_text.out.find("re-spread after a bootstrap"), std::string::npos) << status_text.out;
  EXPECT_NE(status_text.out.find("next periodic:    not due until"), std::string::npos) << status_text.out;
  // Which store's interval is in force: the last one fetched, not the claimant.
  const std::string rule = " (each fetch sets 6 h for a store that claims the app settings, 24 h for any other)\n";
  EXPECT_NE(status_text.out.find("\ninterval from:    the last store fetched, one that does not claim the app "
                                 "settings (stored: " + other + " or " + third + ")" + rule),
            std::string::npos)
      << status_text.out;
  EXPECT_EQ(status.at("interval_from").at("by").as_string(), "other_store");
  ASSERT_EQ(tool({"bootstrap", "--store", claimant}).status, 0);
  const tool_result after_claimant = tool({"status"});
  EXPECT_NE(after_claimant.out.find("\npolling interval: 6 h (service: 6 h, override: none)\ninterval from:    the last "
                                    "store fetched, one that claims the app settings (stored: " + claimant + ")" + rule),
            std::string::npos)
      << after_claimant.out;

  server->remove_store(third);
  const web::json::value synced = json_of({"sync"});
  EXPECT_EQ(synced.at("code").as_integer(), 0);
  bool removed = false;
  for (const auto& store : synced.at("stores").as_array())
    if (store.at("url").as_string() == third) removed = store.at("outcome").as_string() == "forgotten";
  EXPECT_TRUE(removed) << synced.serialize();

  EXPECT_EQ(json_of({"interval", "--override", "60000"}).at("polling_interval_ms").as_integer(), 60000);
  EXPECT_EQ(json_of({"status"}).at("interval_from").at("by").as_string(), "override");
  EXPECT_EQ(json_of({"interval", "--remove"}).at("polling_interval_ms").as_integer(), 86400000);
  EXPECT_EQ(json_of({"interval"}).at("code").as_integer(), 0);
  // Named in other spellings, the stored stores are still the ones synchronised and kept.
  const web::json::value named = json_of({"sync", "ALPHA.example.org", "https://beta.example.org/"});
  EXPECT_EQ(named.at("code").as_integer(), 0);
  ASSERT_EQ(named.at("stores").size(), 2u) << named.serialize();
  for (const auto& store : named.at("stores").as_array()) EXPECT_FALSE(store.at("failed").as_bool());

  const web::json::value shown = json_of({"settings", "show"});
  ASSERT_EQ(shown.at("blocks").size(), 2u);
  const web::json::value block = json_of({"settings", "show", claimant});
  EXPECT_EQ(block.at("document").at("tessary").at("useForAppConfig").as_bool(), true);
  EXPECT_FALSE(block.at("signature").as_string().empty());
  EXPECT_EQ(json_of({"settings", "show", "no-such-block"}).at("code").as_integer(), 2);
  EXPECT_EQ(json_of({"settings", "flag", "configManagerEnabled", "off"}).at("code").as_integer(), 0);
  EXPECT_EQ(json_of({"sync"}).at("code").as_integer(), 8);
}

// A typo in a store's name must not cost the user every other store: naming stores that
// leave stored ones out is refused, the dry run says what would happen, and only
// --forget-others forgets.
TEST_F(ToolAgainstService, SyncNeverForgetsAStoreTheUserDidNotSayToForget) {
  enable();
  ASSERT_EQ(tool({"bootstrap", "--email", "ada@example.org"}).status, 0);
  const auto stored_count = [&] { return json_of({"status"}).at("stores").size(); };
  const std::size_t requests = server->requests().size();

  tool_result r = tool({"sync", "alhpa.example.org"});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
  for (const auto& url : {claimant, other, third}) EXPECT_NE(r.err.find(url), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("--forget-others"), std::string::npos) << r.err;
  EXPECT_EQ(json_of({"sync", "alhpa.example.org"}).at("not_named").size(), 3u);
  EXPECT_EQ(stored_count(), 3u);

  const web::json::value dry = json_of({"sync", "--dry-run", "--forget-others", "Alpha.example.org"});
  EXPECT_EQ(dry.at("code").as_integer(), 0);
  std::map<std::string, std::string> actions;
  for (const auto& store : dry.at("stores").as_array()) actions[store.at("url").as_string()] = store.at("action").as_string();
  EXPECT_EQ(actions, (std::map<std::string, std::string>{{claimant, "fetch"}, {other, "forget"}, {third, "forget"}}));
  EXPECT_EQ(server->requests().size(), requests);  // nothing was asked
  EXPECT_EQ(stored_count(), 3u);

  r = tool({"sync", "--forget-others", "Alpha.example.org"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(stored_count(), 1u);
}

using ZRNConfigManager::testing::closed_port;

// Whatever stands between the tool and the service, every command says what it was, gives
// the hint for it, exits with a failure, and keeps every stored store.
TEST_F(ToolAgainstService, EachFailureIsNamedWithItsHintAndKeepsTheStores) {
  enable();
  ASSERT_EQ(tool({"bootstrap", "--email", "ada@example.org"}).status, 0);
  const environment normal = env;
  struct failure_case {
    const char* name;
    std::function<void()> arrange;
    std::vector<std::string> options;  // before the command
    std::string words;                 // in what the failing store says
    std::string hint;                  // in the hints
    int status;
    std::string wrong_hint = {};       // a hint for another cause, which must not be given
  };
  const std::string trusted_root = service::process_pki().trusted_root_file;
  auto on_every_route = [&](service::scenario s) {
    for (const char* route : {"domain", "store", "publickey"}) server->set_scenario(route, s);
  };
  const std::vector<failure_case> cases = {
      {"closed port",
       [&] {
         env.set["HLV_PRODUCTION_URL"] = env.set["HLV_STAGING_URL"] = "https://127.0.0.1:" + std::to_string(closed_port());
       },
       {}, "connection refused", "nothing listens", 3},
      {"reset", [&] { service::scenario s; s.reset_connection = true; on_every_route(s); }, {}, "connection reset",
       "dropped the connection", 3},
      {"closed without an answer", [&] { service::scenario s; s.close_connection = true; on_every_route(s); }, {},
       "closed the connection without answering", "dropped the connection", 3},
      {"TLS trust", [&] { server->present_tls_certificate(service::tls_certificate::untrusted_root); }, {}, "TLS trust failure",
       "SSL_CERT_FILE=" + trusted_root, 3},
      {"a certificate for another host", [&] { server->present_tls_certificate(service::tls_certificate::wrong_name); },
       {}, "TLS host mismatch: the service's certificate is for another host name",
       "\nhint: the service's certificate names wrong.example, not 127.0.0.1: set HLV_PRODUCTION_URL (and "
       "HLV_STAGING_URL) to a host the certificate names, or give the service a certificate for 127.0.0.1\n",
       3, "SSL_CERT_FILE"},
      {"time-out", [&] { service::scenario s; s.delay = std::chrono::milliseconds(3000); on_every_route(s); },
       {"--timeout", "0.3"}, "time-out", "--timeout SECONDS", 3},
      {"bad signature", [&] { service::scenario s; s.signature = service::signature_mode::corrupt; on_every_route(s); },
       {}, "signature not valid (15)", "could not be verified", 15},
  };
  for (const failure_case& c : cases) {
    SCOPED_TRACE(c.name);
    env = normal;
    server->clear_scenarios();
    server->present_tls_certificate(service::tls_certificate::genuine);
    c.arrange();
    for (const std::vector<std::string>& command : {std::vector<std::string>{"sync"}, {"bootstrap", "--store", other},
                                                    {"bootstrap", "--email", "ada@example.org"},
                                                    {"discover", "ada@example.org"}}) {
      std::vector<std::string> args = c.options;
      args.insert(args.end(), command.begin(), command.end());
      const tool_result r = tool(args);
      SCOPED_TRACE(::testing::PrintToString(args) + " printed " + r.out + r.err);
      EXPECT_EQ(r.status, c.status);
      EXPECT_NE(r.err.find(c.words), std::string::npos);
      EXPECT_NE(r.err.find("hint: "), std::string::npos);
      EXPECT_NE(r.err.find(c.hint), std::string::npos);
      EXPECT_EQ(r.err.find("check the address"), std::string::npos);
      if (!c.wrong_hint.empty()) {
        EXPECT_EQ(r.err.find(c.wrong_hint), std::string::npos);
      }
      // Read with stderr hidden, a failed synchronisation must not pass for a success.
      if (command.front() == "sync") {
        EXPECT_NE(r.err.find(claimant + ": kept as stored, not synchronised"), std::string::npos);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("the synchronisation failed for 3 of the 3 stored stores:\n", 0), 0u);
        EXPECT_NE(r.err.find("\napp settings: still those of " + claimant + ", as stored before: it was not synchronised\n"),
                  std::string::npos);
      }
    }
    env = normal;
    server->clear_scenarios();
    server->present_tls_certificate(service::tls_certificate::genuine);
    EXPECT_EQ(json_of({"status"}).at("stores").size(), 3u);
  }
}

// The service's own answers: a store it no longer serves is forgotten by a synchronisation
// (which is no failure) and refused to a bootstrap; a domain it does not know has no stores.
TEST_F(ToolAgainstService, AnswersOfTheServiceItselfAreNamed) {
  enable();
  ASSERT_EQ(tool({"bootstrap", "--email", "ada@example.org"}).status, 0);
  server->remove_store(third);
  tool_result r = tool({"sync"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(third + ": forgotten: the service no longer serves it (HTTP 404)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("app settings: from " + claimant), std::string::npos) << r.out;

  r = tool({"bootstrap", "--store", third});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("the service answered HTTP 404, it does not serve this"), std::string::npos) << r.err;

  r = tool({"discover", "ada@unknown.example"});
  EXPECT_EQ(r.status, 4);
  EXPECT_NE(r.err.find("HTTP 404"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("does not know the domain unknown.example"), std::string::npos) << r.err;
}

// A settings store the tool may read but not write: the fetch succeeds, the store is not
// stored, and the command says why instead of "stored".
TEST_F(ToolAgainstService, AReadOnlySettingsStoreIsNamedAsSuch) {
  enable();
  const std::string database = env.set["HLV_SETTINGS_STORE"];
  fs::permissions(database, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  for (const char* journal : {"-wal", "-shm"})
    if (fs::exists(database + journal)) fs::permissions(database + journal, fs::perms::owner_read);
  env.bound_by_permissions = true;
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"bootstrap", "--store", claimant}, {"settings", "flag", "configManagerEnabled", "off"}}) {
    const tool_result r = tool(command);
    SCOPED_TRACE(::testing::PrintToString(command) + " printed " + r.out + r.err);
    EXPECT_EQ(r.status, 20);
    EXPECT_NE(r.err.find("not writable by this user (permission denied)"), std::string::npos);
    EXPECT_EQ(r.out.find("stored and applied"), std::string::npos);
  }
  EXPECT_EQ(tool({"--json", "status"}).status, 0);
}

TEST_F(ToolAgainstService, BootstrapByEmailSaysWhatBecameOfEachStore) {
  enable();
  service::scenario corrupt;
  corrupt.signature = service::signature_mode::corrupt;
  server->set_scenario("store", corrupt, third);
  const web::json::value result = json_of({"bootstrap", "--email", "ada@example.org"});
  // The module's code is 0, but a store it named failed: so does the command.
  EXPECT_EQ(result.at("code").as_integer(), 15);
  EXPECT_EQ(result.at("module_code").as_integer(), 0);
  std::map<std::string, std::string> outcomes;
  for (const auto& store : result.at("stores").as_array())
    outcomes[store.at("url").as_string()] = store.at("outcome").as_string();
  EXPECT_EQ(outcomes, (std::map<std::string, std::string>{
                          {claimant, "applied"}, {other, "stored"}, {third, "not_stored"}}));
}

// Two stored stores that both claim the app settings: status names them and gives the
// module's own message, which the client shows.
TEST_F(ToolAgainstService, StatusShowsAConflictWithItsClaimantsAndTheMessage) {
  enable();
  ASSERT_EQ(tool({"bootstrap", "--email", "ada@example.org"}).status, 0);
  server->set_store(other, R"({"tessary":{"useForAppConfig":true,"appSettings":{"windows":{}}}})");
  ASSERT_EQ(tool({"sync"}).status, 12);
  const tool_result status = tool({"status"});
  EXPECT_EQ(status.status, 0);
  EXPECT_NE(status.out.find("\napp settings:     conflict: 2 stores claim them (" + claimant + ", " + other +
                            "), so the client uses its defaults\n                  the module says: Multiple stores "
                            "are attempting to configure your app settings. Applying default settings.\n"),
            std::string::npos)
      << status.out;
  EXPECT_EQ(status.out.find("defaults (no stored store claims them)"), std::string::npos) << status.out;
  const web::json::value app_settings = json_of({"status"}).at("app_settings");
  EXPECT_EQ(app_settings.at("state").as_string(), "conflict");
  EXPECT_EQ(app_settings.at("stores").size(), 2u);
  EXPECT_EQ(app_settings.at("message").as_string(),
            "Multiple stores are attempting to configure your app settings. Applying default settings.");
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

// A settings store that cannot be written: every command that would write exits 20, what
// was stored before is still there, as it was, and the commands that only look work and
// leave nothing beside the file.
TEST_F(ToolAgainstService, AReadOnlySettingsStoreFailsAndKeepsTheOldState) {
  enable();
  ASSERT_EQ(tool({"bootstrap", "--email", "ada@example.org"}).status, 0);
  ASSERT_EQ(tool({"interval", "--override", "120000"}).status, 0);
  const web::json::value blocks_before = json_of({"settings", "show"}).at("blocks");
  server->set_store(claimant, R"({"tessary":{"useForAppConfig":true,"appSettings":{"windows":{"v":2}}}})");
  server->set_store(other, R"({"tessary":{"useForAppConfig":true,"appSettings":{"windows":{}}}})");
  server->remove_store(third);

  // Readable, not writable, by the owner's permissions, which hold for a root run too once
  // the tool may not override them.
  const auto read_only = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  for (const auto& entry : fs::directory_iterator(folder)) fs::permissions(entry.path(), read_only);
  fs::permissions(folder, read_only | fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec);
  env.bound_by_permissions = true;
  const std::vector<std::vector<std::string>> writing = {
      {"bootstrap", "--email", "ada@example.org"}, {"bootstrap", "--store", claimant},
      {"bootstrap", "--store", other}, {"sync"}, {"sync", "--forget-others", claimant},
      {"settings", "flag", "configManagerEnabled", "off"}, {"interval", "--override", "60000"}, {"interval", "--remove"}};
  for (const auto& command : writing) {
    const tool_result r = tool(command);
    EXPECT_EQ(r.status, 20) << ::testing::PrintToString(command) << r.out << r.err;
    EXPECT_NE(r.err.find("settings store not writable (20)"), std::string::npos) << r.out << r.err;
  }
  const std::vector<std::vector<std::string>> looking = {
      {"status"}, {"settings", "show"}, {"settings", "show", claimant}, {"interval"}, {"sync", "--dry-run"}};
  for (const auto& command : looking) {
    const tool_result r = tool(command);
    EXPECT_EQ(r.status, 0) << ::testing::PrintToString(command) << r.out << r.err;
  }
  const tool_result status = tool({"status"});
  EXPECT_NE(status.out.find("app settings:     from " + claimant), std::string::npos) << status.out;
  EXPECT_NE(status.out.find("read-only here"), std::string::npos) << status.out;
  std::set<std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) files.insert(entry.path().filename().string());
  EXPECT_EQ(files, std::set<std::string>{"settings.db"});
  env.bound_by_permissions = false;
  fs::permissions(folder, fs::perms::owner_all);
  for (const auto& entry : fs::directory_iterator(folder)) fs::permissions(entry.path(), fs::perms::owner_all);

  EXPECT_EQ(json_of({"settings", "show"}).at("blocks"), blocks_before);
  EXPECT_EQ(json_of({"status"}).at("app_settings").at("store").as_string(), claimant);
}

// Only the settings file, copied right after each command that writes, holds what the store
// holds, also while another process keeps the store open (so that none of them is the last
// out): a backup, or the file a support engineer asks for.
TEST_F(ToolAgainstService, ACopyOfTheSettingsFileAloneHoldsEveryCommandsWrites) {
  enable();
  running_tool watching({"watch"}, env);
  ASSERT_NE(watching.next_line().find("watching"), std::string::npos);
  const std::string database = env.set["HLV_SETTINGS_STORE"];
  const hlv::testing::temporary_folder copies{"zrnctl-copy"};
  const std::vector<std::pair<std::vector<std::string>, int>> writing = {
      {{"bootstrap", "--email", "ada@example.org"}, 0}, {{"interval", "--override", "120000"}, 0},
      {{"interval", "--remove"}, 0}, {{"bootstrap", "--store", other}, 10},
      {{"sync", "--forget-others", claimant, other}, 0}, {{"sync"}, 0},
      {{"settings", "flag", "configManagerEnabled", "off"}, 0}};
  for (std::size_t i = 0; i < writing.size(); ++i) {
    const auto& [command, status] = writing[i];
    ASSERT_EQ(tool(command).status, status) << ::testing::PrintToString(command);
    // The tool has ended, so its last fold is done: the first copy must hold it all.
    const std::string copy = copies.file(std::to_string(i) + ".db");
    fs::copy_file(database, copy);
    EXPECT_EQ(store_test::store_contents(copy), store_test::store_contents(database)) << ::testing::PrintToString(command);
  }
  watching.send(SIGINT);
  EXPECT_EQ(watching.wait(), 130);
  // The last one out leaves the file alone.
  std::set<std::string> files;
  for (const auto& entry : fs::directory_iterator(folder)) files.insert(entry.path().filename().string());
  EXPECT_EQ(files.count("settings.db-wal") + files.count("settings.db-shm"), 0u);
}

// The processor's first tick comes a minute after the watch starts: this waits for it. A
// watch whose every synchronisation failed says so at its end, and each one says it backs off.
TEST_F(ToolAgainstService, AWatchWhoseEverySynchronisationFailedSaysSoAtItsEnd) {
  enable();
  ASSERT_EQ(tool({"bootstrap", "--email", "ada@example.org"}).status, 0);
  ASSERT_EQ(tool({"interval", "--override", "1"}).status, 0);  // due at every tick
  env.set["HLV_PRODUCTION_URL"] = env.set["HLV_STAGING_URL"] = "https://127.0.0.1:" + std::to_string(closed_port());
  running_tool watching({"--json", "watch"}, env);
  web::json::value synchronisation;
  for (std::string line = watching.next_line(); !line.empty(); line = watching.next_line()) {
    const web::json::value event = web::json::value::parse(line);
    if (event.at("event").as_string() != "synchronisation") continue;
    synchronisation = event.at("synchronisation");
    break;
  }
  ASSERT_TRUE(synchronisation.is_object());
  EXPECT_TRUE(synchronisation.at("failed").as_bool());
  EXPECT_EQ(synchronisation.at("failed_syncs").as_integer(), 1);
  EXPECT_EQ(synchronisation.at("schedule").as_string().rfind("backing off: failure 1, next attempt 20", 0), 0u)
      << synchronisation.serialize();
  watching.send(SIGINT);
  const web::json::value stopped = web::json::value::parse(watching.rest_of_output());
  EXPECT_EQ(watching.wait(), 130);
  EXPECT_EQ(stopped.at("result").as_string(), "interrupted");
  EXPECT_EQ(stopped.at("failed_synchronisations").as_integer(), 1);
  EXPECT_EQ(stopped.at("conclusion").as_string(),
            "every synchronisation failed (1 of 1), the last with no answer from the service (3)");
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
