// A second process for the settings store tests.
//   probe              calls every operation once and prints their codes on one line
//   write PREFIX COUNT sets COUNT numeric values and blocks named PREFIX<i>; exit 1 on any failure
//   hold FILE          opens FILE with SQLite itself, writes inside an open transaction, prints
//                      "ready" and waits on stdin; it is meant to be killed there
//   groups COUNT       writes COUNT blocks g<i> with signatures in one WriteBlocks, round after
//                      round: the document of round r is {"round":r,...} and its signature
//                      "round r"; prints "round r" before each and never ends; it is meant to be killed
//   look reading|writing NAME
//                      opens the store with OpenForReading or InitSettingsOrder, reads the
//                      numeric value NAME and writes it one higher; prints the codes of the open,
//                      the read and the write, and the value read
// The store's file comes from HLV_SETTINGS_STORE, as in any client.
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "src/util/text_conversions.h"
#include "src/outside/settings_extensions.h"
#include "src/outside/settings_interface.h"

using Settings::SettingsInterface;
namespace names = Settings::names;
namespace scopes = Settings::scopes;
namespace selectors = Settings::selectors;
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
  const wide_string sites = names::store_block_list;
  std::vector<int> results = {
      store->InitSettingsOrder(Settings::user_settings_first),
      store->GetFeatureFlag(names::feature_flag, &flag),
      store->GetFeatureFlagWithoutLD(names::feature_flag, &flag),
      store->SetFeatureFlag(names::feature_flag, true),
      store->SetString(scopes::user, selectors::module_values, names::module_values, names::last_sync,
                       u"20240101T000000"),
      store->GetString(selectors::module_values, names::module_values, names::last_sync, &text),
      store->SetNumeric(scopes::user, selectors::module_values, names::module_values, names::polling_interval, 5),
      store->GetNumeric(selectors::module_values, names::module_values, names::polling_interval, &number),
      store->RemoveNumeric(scopes::user, selectors::module_values, names::module_values, names::polling_interval),
      store->AddBlockToList(selectors::managed, scopes::block_list, sites, u"YQ==", Settings::replace_block,
                            u"{\"tessary\":{\"useForAppConfig\":true}}"),
      store->SetSignature(selectors::managed, u"YQ==", u"signature"),
      store->GetSubPathCount(selectors::blocks, sites, &number),
      store->GetSubPath(selectors::blocks, sites, 0, &text),
      store->GetBoolean(selectors::blocks, sites + u"\\YQ==\\tessary\\", names::claim_flag, &flag,
                        Settings::block_document),
      store->RemoveBlocks(selectors::managed, u"a"),
      store->SetPathMapping(selectors::managed, Settings::categories::machine_app_settings,
                            u"company\\sites\\YQ==\\tessary"),
      store->GetPathMapping(selectors::managed, Settings::categories::machine_app_settings, &text),
      store->ResetPathMapping(selectors::managed),
      store->SetPublicKey(selectors::managed, u"key"),
      store->GetPublicKey(selectors::managed, &text),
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
    failures += store->SetNumeric(scopes::user, selectors::module_values, names::module_values, name, i) != 0;
    failures += store->AddBlockToList(selectors::managed, scopes::block_list, names::store_block_list, name,
                                      Settings::replace_block, u"{\"i\":" + to_wide(std::to_string(i)) + u"}") != 0;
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

static int groups(int count) {
  auto* store = SettingsInterface::GetSettingsSharedObject();
  Settings::SettingsExtensions* extensions = Settings::GetSettingsExtensions(store);
  if (extensions == nullptr || store->InitSettingsOrder(Settings::user_settings_first) != 0) return 2;
  const std::string padding(2000, 'p');
  for (int round = 0;; ++round) {
    web::json::value document = web::json::value::object();
    document["round"] = web::json::value::number(round);
    document["padding"] = web::json::value::string(padding);
    std::vector<Settings::BlockWrite> blocks(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      Settings::BlockWrite& block = blocks[static_cast<std::size_t>(i)];
      block.list_path = names::store_block_list;
      block.name = to_wide("g" + std::to_string(i));
      block.document = &document;
      block.has_signature = true;
      block.signature = to_wide("round " + std::to_string(round));
    }
    std::cout << "round " << round << std::endl;
    std::vector<int> results;
    if (extensions->WriteBlocks(blocks, &results) != 0) return 3;
  }
}

static int look(const std::string& how, const std::string& name) {
  auto* store = SettingsInterface::GetSettingsSharedObject();
  const int opened = how == "reading" ? store->OpenForReading() : store->InitSettingsOrder(Settings::user_settings_first);
  int value = -1;
  const int read = store->GetNumeric(selectors::module_values, names::module_values, to_wide(name), &value);
  const int written = store->SetNumeric(scopes::user, selectors::module_values, names::module_values, to_wide(name), value + 1);
  std::cout << opened << " " << read << " " << written << " " << value << std::endl;
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 2 && !std::strcmp(argv[1], "probe")) return probe();
  if (argc == 4 && !std::strcmp(argv[1], "write")) return write(argv[2], std::stoi(argv[3]));
  if (argc == 3 && !std::strcmp(argv[1], "hold")) return hold(argv[2]);
  if (argc == 3 && !std::strcmp(argv[1], "groups")) return groups(std::stoi(argv[2]));
  if (argc == 4 && !std::strcmp(argv[1], "look")) return look(argv[2], argv[3]);
  std::cerr << "usage: settings_store_helper probe | write PREFIX COUNT | hold FILE | groups COUNT | look reading|writing NAME\n";
  return 64;
}
