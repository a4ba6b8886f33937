// What the module stores does not depend on the settings store's extensions: the same two
// synchronisations of 100 stores, with the same answers of the local service, leave the same
// blocks, signatures, mappings, key and module values in the SQLite store with its extensions,
// in the same store with its operations alone, and in the test double with and without them.
// Each is a client process of its own (synchronised_store_child.cpp, built once per store).
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temporary_folder.h"
#include "tests/tools/tool_process.h"
#include "tools/local_service/local_service.h"

namespace {

namespace service = hlv::local_service;

const std::string claimant = R"({"tessary":{"useForAppConfig":true,"appSettings":{"windows":{"root":{"theme":"dark"}}}}})";

std::string plain_document(int i) {
  return R"({"tessary":{"useForAppConfig":false,"appSettings":{"windows":{"n":)" + std::to_string(i) +
         R"(}},"catalogue":"caf\u00e9 \"quoted\""}})";
}

std::string store_url(int i) { return "https://store" + std::to_string(i) + ".example:443"; }

// The lines in which two texts differ, as "line N: <one> | <other>".
std::vector<std::string> lines_apart(const std::string& one, const std::string& other) {
  std::istringstream a(one), b(other);
  std::vector<std::string> apart;
  std::string from_a, from_b;
  for (int n = 1; ; ++n) {
    const bool more_a = static_cast<bool>(std::getline(a, from_a));
    const bool more_b = static_cast<bool>(std::getline(b, from_b));
    if (!more_a && !more_b) break;
    if (!more_a) from_a = "(none)";
    if (!more_b) from_b = "(none)";
    if (from_a != from_b) apart.push_back("line " + std::to_string(n) + ": " + from_a + "\n  | " + from_b);
  }
  return apart;
}

TEST(SameStore, TheStoresExtensionsChangeNothingThatIsStored) {
  const hlv::testing::temporary_folder folder("same-store");
  service::service production;
  const std::int64_t now = std::time(nullptr);
  // The same bytes for every request of a store, whichever client asks and when.
  service::scenario fixed_window;
  fixed_window.iat = now - 60;
  fixed_window.exp = now + 3600;
  std::ofstream lists(folder.file("stores.txt"));
  for (int i = 0; i < 101; ++i) {
    production.set_store(store_url(i), i == 7 ? claimant : plain_document(i));
    production.set_scenario("store", fixed_window, store_url(i));
    lists << store_url(i) << "\n";
  }
  lists << "https://unknown.example:443\n\n";  // refused by the service
  // The second synchronisation no longer lists the last store: it is forgotten.
  for (int i = 0; i < 100; ++i) lists << store_url(i) << "\n";
  lists.close();

  struct client {
    const char* settings_store;
    const char* program;
  } clients[] = {
      {"SQLite store with its extensions", SYNCHRONISED_STORE_EXTENDED},
      {"SQLite store, its operations alone", SYNCHRONISED_STORE_PLAIN},
      {"double, its operations alone", SYNCHRONISED_STORE_DOUBLE},
      {"double with its extensions", SYNCHRONISED_STORE_DOUBLE_EXTENDED},
  };
  std::vector<std::string> held;
  for (const client& c : clients) {
    zrnctl_test::environment env;
    env.set["HLV_PRODUCTION_URL"] = production.origin();
    env.set["SSL_CERT_FILE"] = service::process_pki().trusted_root_file;
    env.set["HLV_SETTINGS_STORE"] = folder.file(std::string(c.program).substr(std::string(c.program).rfind('/') + 1) + ".db");
    env.set["HLV_MACHINE_REGISTRY"] = folder.file("no-machine.reg");
    env.set["ZRN_TEST_NOW"] = std::to_string(now);
    env.unset = {"SSL_CERT_DIR", "HLV_STAGING_URL", "HLV_TRACE", "HLV_FETCH_PARALLELISM"};
    const zrnctl_test::tool_result result = zrnctl_test::run_program(c.program, {folder.file("stores.txt")}, env);
    ASSERT_EQ(result.status, 0) << c.settings_store << ": " << result.err;
    held.push_back(result.out);
  }

  const std::string& first = held.front();
  EXPECT_NE(first.find("first synchronisation 0\nsecond synchronisation 0\n"), std::string::npos) << first;
  std::istringstream lines(first);
  int blocks = 0, signed_blocks = 0, mappings = 0;
  for (std::string line; std::getline(lines, line);) {
    blocks += line.rfind("block ", 0) == 0;
    signed_blocks += line.rfind("block ", 0) == 0 && line.find(" signed ") != std::string::npos;
    mappings += line.rfind("mapping ", 0) == 0;
  }
  EXPECT_EQ(blocks, 100);
  EXPECT_EQ(signed_blocks, 100);
  EXPECT_EQ(mappings, 7) << "the claimant applied";
  EXPECT_NE(first.find("value pollingInterval 86400000\n"), std::string::npos) << "the last store's interval";
  EXPECT_NE(first.find("spread over the interval\n"), std::string::npos);
  for (std::size_t i = 1; i < held.size(); ++i) {
    const std::vector<std::string> differing = lines_apart(first, held[i]);
    EXPECT_TRUE(differing.empty()) << clients[i].settings_store << " holds otherwise than " << clients[0].settings_store
                                   << ", first at:\n" << (differing.empty() ? "" : differing.front());
  }
}

}  // namespace
