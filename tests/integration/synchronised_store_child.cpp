// A client that synchronises the stores it reads, twice, and prints what its settings store
// then holds, through the store's own operations: every block with its signature, every
// mapping, the key, the flag and the module's values. Built once for each settings store the
// module must work with (same_store_test.cpp compares what they print). The clock stands
// still at ZRN_TEST_NOW, so that every build records the same times.
//   synchronised_store_child FILE: FILE holds the store URLs of the first synchronisation, one
//   a line, an empty line, then those of the second.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "src/outside/settings_interface.h"
#include "src/util/text_conversions.h"
#include "tests/support/fake_clock/fake_clock.h"
#include "zrn/config_store_manager.h"

namespace {

using ZRNConfigManager::to_utf8;
using ZRNConfigManager::to_wide;
using ZRNConfigManager::wide_string;
namespace names = Settings::names;

std::set<wide_string> read_stores(std::istream& in) {
  std::set<wide_string> stores;
  for (std::string line; std::getline(in, line) && !line.empty();) stores.insert(to_wide(line));
  return stores;
}

void print_numeric(Settings::SettingsInterface& store, const char16_t* name) {
  int value = 0;
  const int code = store.GetNumeric(Settings::selectors::module_values, names::module_values, name, &value);
  std::cout << "value " << to_utf8(name) << " " << (code == 0 ? std::to_string(value) : "absent") << "\n";
}

void print_text(Settings::SettingsInterface& store, const char16_t* name) {
  wide_string value;
  const int code = store.GetString(Settings::selectors::module_values, names::module_values, name, &value);
  std::cout << "value " << to_utf8(name) << " " << (code == 0 ? to_utf8(value) : "absent") << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  const char* now = std::getenv("ZRN_TEST_NOW");
  if (now == nullptr || argc != 2) return 64;
  std::ifstream lists(argv[1]);
  hlv::clock::set_fake_utc_seconds(std::stoll(now));
  Settings::SettingsInterface& store = *Settings::SettingsInterface::GetSettingsSharedObject();
  if (store.SetFeatureFlag(names::feature_flag, true) != 0) return 65;

  ZRNConfigManager::config_store_manager manager;
  std::set<wide_string> first = read_stores(lists);
  std::set<wide_string> second = read_stores(lists);
  std::cout << "first synchronisation " << manager.bootstrap_config_store(&first) << "\n";
  std::cout << "second synchronisation " << manager.bootstrap_config_store(&second) << "\n";

  std::vector<Settings::SettingsInterface::BlockRecord> blocks;
  std::cout << "blocks listed " << store.ListBlocks(&blocks) << "\n";
  for (const auto& block : blocks)
    std::cout << "block " << to_utf8(block.list_path) << " " << to_utf8(block.name) << " " << to_utf8(block.json_text)
              << " " << (block.has_signature ? "signed " + to_utf8(block.signature) : "unsigned") << "\n";
  std::vector<std::pair<int, wide_string>> mappings;
  std::cout << "mappings listed " << store.ListPathMappings(&mappings) << "\n";
  for (const auto& [category, path] : mappings) std::cout << "mapping " << category << " " << to_utf8(path) << "\n";
  wide_string key;
  const int key_read = store.GetPublicKey(Settings::selectors::managed, &key);
  std::cout << "key " << (key_read == 0 ? to_utf8(key) : "absent") << "\n";
  bool enabled = false;
  std::cout << "flag " << store.GetFeatureFlag(names::feature_flag, &enabled) << " " << enabled << "\n";
  for (const char16_t* name : {names::polling_interval, names::override_polling_interval, names::failed_syncs})
    print_numeric(store, name);
  for (const char16_t* name : {names::last_sync, names::next_attempt}) print_text(store, name);
  // Drawn at random, so only its kind: a caller's synchronisation spreads the next periodic one
  // over the whole interval (a spread from -9999 to 0 ten-thousandths).
  int spread = 1;
  const int spread_read = store.GetNumeric(Settings::selectors::module_values, names::module_values, names::sync_spread, &spread);
  std::cout << "spread " << (spread_read != 0 ? "absent" : spread >= -9999 && spread <= 0 ? "over the interval" : "other")
            << "\n";
  return 0;
}
