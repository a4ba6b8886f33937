// A second process for the settings store tests.
//   probe              calls every operation once and prints their codes on one line
//   write PREFIX COUNT sets COUNT numeric values and blocks named PREFIX<i>; exit 1 on any failure
//   hold FILE          opens FILE with SQLite itself, writes inside an open transaction, prints
//                      "ready" and waits on stdin; it is meant to be killed there
// The store's file comes from HLV_SETTINGS_STORE, as in any client.
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "src/util/text_conversions.h"
#include "src/outside/settings_interface.h"

using Settings::SettingsInterface;
using ZRNConfigManager::to_wide;
using ZRNConfigManager::wide_string;

static int probe() {
  auto* store = SettingsInterface::GetSettingsSharedObject();
  bool flag = false;
  int number = 0;
  wide_string text;
  std::vector<SettingsInterface::BlockRecord> blocks;
  SettingsInterface::BlockRecord block;
  std::vector<std::pair<int, wide_string>> mappings;
  const wide_string sites = u"\\company\\sites";
  std::vector<int> results = {
      store->InitSettingsOrder(1),
      store->GetFeatureFlag(u"configManagerEnabled", &flag),
      store->GetFeatureFlagWithoutLD(u"configManagerEnabled", &flag),
      store->SetFeatureFlag(u"configManagerEnabled", true),
      store->SetString(4, 2, u"configManager", u"zrnConfigLastSync", u"20240101T000000"),
      store->GetString(2, u"configManager", u"zrnConfigLastSync", &text),
      store->SetNumeric(4, 2, u"configManager", u"pollingInterval", 5),
      store->GetNumeric(2, u"configManager", u"pollingInterval", &number),
      store->RemoveNumeric(4, 2, u"configManager", u"pollingInterval"),
      store->AddBlockToList(3, 0, sites, u"YQ==", 1, u"{\"tessary\":{\"useForAppConfig\":true}}"),
      store->SetSignature(3, u"YQ==", u"signature"),
      store->GetSubPathCount(0, sites, &number),
      store->GetSubPath(0, sites, 0, &text),
      store->GetBoolean(0, sites + u"\\YQ==\\tessary\\", u"useForAppConfig", &flag, 1),
      store->RemoveBlocks(3, u"a"),
      store->SetPathMapping(3, 2, u"company\\sites\\YQ==\\tessary"),
      store->GetPathMapping(3, 2, &text),
      store->ResetPathMapping(3),
      store->SetPublicKey(3, u"key"),
      store->GetPublicKey(3, &text),
      store->ListBlocks(&blocks),
      store->GetBlock(sites, u"YQ==", &block),
      store->ListPathMappings(&mappings),
  };
  for (std::size_t i = 0; i < results.size(); ++i) std::cout << (i ? " " : "") << results[i];
  std::cout << std::endl;
  return 0;
}

static int write(const std::string& prefix, int count) {
  auto* store = SettingsInterface::GetSettingsSharedObject();
  int failures = 0;
  for (int i = 0; i < count; ++i) {
    auto name = to_wide(prefix + std::to_string(i));
    failures += store->SetNumeric(4, 2, u"configManager", name, i) != 0;
    failures += store->AddBlockToList(3, 0, u"\\company\\sites", name, 1, u"{\"i\":" + to_wide(std::to_string(i)) + u"}") != 0;
  }
  return failures == 0 ? 0 : 1;
}

static int hold(const char* file) {
  sqlite3* db = nullptr;
  if (sqlite3_open(file, &db) != SQLITE_OK) return 2;
  // A tiny cache makes SQLite spill the uncommitted pages into the journal before we stop.
  std::string big(1 << 20, 'x');
  std::string sql = "PRAGMA cache_size = 2; BEGIN IMMEDIATE;"
                    "UPDATE module_values SET value = 999 WHERE name = 'pollingInterval';"
                    "UPDATE blocks SET document = '\"" + big + "\"';";
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return 3;
  std::cout << "ready" << std::endl;
  char c;
  while (std::cin.get(c)) {
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 2 && !std::strcmp(argv[1], "probe")) return probe();
  if (argc == 4 && !std::strcmp(argv[1], "write")) return write(argv[2], std::stoi(argv[3]));
  if (argc == 3 && !std::strcmp(argv[1], "hold")) return hold(argv[2]);
  std::cerr << "usage: settings_store_helper probe | write PREFIX COUNT | hold FILE\n";
  return 64;
}
