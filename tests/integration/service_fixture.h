// Integration fixture: a production and a staging instance of the local HTTPS service, the
// real SQLite settings store in a temporary file, the staging switch file, and a manager
// made as a facade makes it (with its own requester).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "src/util/text_conversions.h"
#include "src/outside/settings_interface.h"
#include "src/store/service_endpoint.h"
#include "src/util/store_blocks.h"
#include "tools/local_service/local_service.h"
#include "zrn/config_store_manager.h"
#include "zrn/return_codes.h"

namespace store_integration {

using ZRNConfigManager::to_utf8;
using ZRNConfigManager::to_wide;
using ZRNConfigManager::wide_string;
namespace fs = std::filesystem;
namespace service = hlv::local_service;
namespace codes = ZRNConfigManager::codes;
namespace names = Settings::names;
namespace selectors = Settings::selectors;
namespace scopes = Settings::scopes;

// useForAppConfig true makes the store a claimant: a bootstrap of it alone returns success and
// points the app settings at its block. With other_document the same call returns no_claimant.
inline const std::string claimant_document =
    R"({"tessary":{"useForAppConfig":true,"appSettings":{"windows":{"root":{"theme":"dark"}}}}})";
inline const std::string other_document = R"({"tessary":{"useForAppConfig":false,"appSettings":{"windows":{}}}})";

inline const std::string registry_header = "Windows Registry Editor Version 5.00\n\n";
inline const std::string registry_section = "[HKEY_LOCAL_MACHINE\\Software\\Halvane\\GlobalAppConfig]\n";
// Built from the two strings above, which must stay defined before it so that they are initialised
// first.
inline const std::string staging_on = registry_header + registry_section + "\"EnableAppConfigStagingEnv\"=dword:00000001\n";

// Suites in one process share a single settings database and registry path, so isolation between
// tests rests on SetUp clearing what earlier tests left. A derived fixture that overrides SetUp
// has to call this one first.
class service_test : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The static initialiser runs once per process, however many suites derive from this fixture.
    // It sets the environment before SetUp first asks for the shared settings object.
    static const fs::path folder = [] {
      service::trust_process_pki();
      std::string pattern = (fs::temp_directory_path() / "store-operations-XXXXXX").string();
      // mkdtemp replaces the XXXXXX in place, so from here on pattern holds the name of the folder
      // actually created.
      if (mkdtemp(pattern.data()) == nullptr) std::abort();
      setenv("HLV_SETTINGS_STORE", (fs::path(pattern) / "settings.db").c_str(), 1);
      setenv("HLV_MACHINE_REGISTRY", (fs::path(pattern) / "machine.reg").c_str(), 1);
      return fs::path(pattern);
    }();
    registry_file() = folder / "machine.reg";
  }

  void SetUp() override {
    // New services start for each test and the endpoints are pointed at their origins, so stores
    // and scenarios of an earlier test cannot answer.
    production = std::make_unique<service::service>();
    staging = std::make_unique<service::service>();
    *ZRNConfigManager::production_endpoint = ZRNConfigManager::make_service_endpoint(production->origin());
    *ZRNConfigManager::staging_endpoint = ZRNConfigManager::make_service_endpoint(staging->origin());
    // Without the file the staging switch is off; a test turns it on with
    // write_registry(staging_on). Removing a file that does not exist is no error.
    fs::remove(registry_file());
    settings = Settings::SettingsInterface::GetSettingsSharedObject();
    settings->InitSettingsOrder(Settings::user_settings_first);
    // A fatal failure in SetUp makes the test body be skipped, so no test runs without the feature
    // flag.
    ASSERT_EQ(settings->SetFeatureFlag(names::feature_flag, true), 0);
    // stored_stores returns a finished set, so removing blocks in the loop does not shift the
    // indexes it was read by.
    for (const std::string& url : stored_stores()) settings->RemoveBlocks(selectors::managed, to_wide(url));
    settings->ResetPathMapping(selectors::managed);
    clear_polling_values();
    // Made last, once the endpoints and the cleared settings are in place.
    manager = std::make_unique<ZRNConfigManager::config_store_manager>();
  }

  // Empty until SetUpTestSuite assigns it; the reference lets that assignment reach the one path
  // all suites share.
  static fs::path& registry_file() {
    static fs::path file;
    return file;
  }
  static void write_registry(const std::optional<std::string>& content) {
    fs::remove(registry_file());
    // Given nullopt, the file just stays removed. Otherwise the temporary stream closes at the end
    // of the statement, so the content is on file before the next operation reads it.
    if (content) std::ofstream(registry_file(), std::ios::binary) << *content;
  }

  // Interval 0 and an empty last sync stand for "not written since".
  void clear_polling_values() {
    settings->SetNumeric(scopes::user, selectors::module_values, names::module_values, names::polling_interval, 0);
    settings->SetString(scopes::user, selectors::module_values, names::module_values, names::last_sync, u"");
  }
  int polling_interval() {
    // The result code is ignored; -1 as the starting value differs from the 0 that
    // clear_polling_values writes.
    int value = -1;
    settings->GetNumeric(selectors::module_values, names::module_values, names::polling_interval, &value);
    return value;
  }
  std::string last_sync() {
    wide_string text;
    settings->GetString(selectors::module_values, names::module_values, names::last_sync, &text);
    return to_utf8(text);
  }

  // The URLs of the stored stores, decoded from their block names.
  std::set<std::string> stored_stores() {
    std::set<std::string> urls;
    int count = 0;
    // A failed count looks the same as a store list with no entries: both give an empty set.
    if (settings->GetSubPathCount(selectors::blocks, names::store_block_list, &count) != 0) return urls;
    for (int index = 0; index < count; ++index) {
      wide_string name;
      if (settings->GetSubPath(selectors::blocks, names::store_block_list, index, &name) == 0)
        urls.insert(ZRNConfigManager::store_url_of_block(to_utf8(name)));
    }
    return urls;
  }
  std::optional<std::string> stored_document(const std::string& store_url) {
    Settings::SettingsInterface::BlockRecord block;
    // nullopt means the block could not be read, which stays distinct from a block whose text is
    // empty.
    if (settings->GetBlock(names::store_block_list, block_name(store_url), &block) != 0) return std::nullopt;
    return to_utf8(block.json_text);
  }
  std::string app_settings_mapping() {
    wide_string path;
    settings->GetPathMapping(selectors::managed, Settings::categories::machine_app_settings, &path);
    return to_utf8(path);
  }
  static wide_string block_name(const std::string& store_url) {
    return to_wide(ZRNConfigManager::block_name_of(store_url));
  }
  // Whether the client's app settings point at this store's block.
  bool applied(const std::string& store_url) {
    // The match is exact, so both a missing mapping and one to another store's block give false.
    // The path runs from company\sites through the block name down to
    // \tessary\appSettings\windows.
    return app_settings_mapping() == "company\\sites\\" + to_utf8(block_name(store_url)) + "\\tessary\\appSettings\\windows";
  }

  // Members are destroyed in reverse order, so the manager goes before the services it talks to.
  // The settings pointer is shared, and the fixture does not delete it.
  std::unique_ptr<service::service> production;
  std::unique_ptr<service::service> staging;
  Settings::SettingsInterface* settings = nullptr;
  std::unique_ptr<ZRNConfigManager::config_store_manager> manager;
};

}  // namespace store_integration
