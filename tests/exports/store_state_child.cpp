// A client-like process for the code table test: the module with the real settings store,
// whose file comes from HLV_SETTINGS_STORE, and a service that never answers.
//   seed          stores a claimant with its signature and mapping, the last sync, an
//                 interval and an override, and the feature flag on; the file is closed at exit
//   hold          holds the file with an exclusive transaction of SQLite's own, prints
//                 "ready" and waits to be killed
//   probe [full]  calls every exported function once and prints "name result" per line
//                 ("full": first puts the file alone on a small file system of this process's
//                 own and fills it; prints "unavailable" when it cannot)
#include <fcntl.h>
#include <sched.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <string>

#include "src/outside/settings_interface.h"
#include "src/util/store_blocks.h"
#include "src/util/text_conversions.h"
#include "zrn/config_manager.h"

namespace {

using ZRNConfigManager::to_wide;
using ZRNConfigManager::wide_string;
namespace names = Settings::names;
namespace scopes = Settings::scopes;
namespace selectors = Settings::selectors;

const std::string claimant = "https://claimant.example:443";

std::string store_file() { return std::getenv("HLV_SETTINGS_STORE"); }

int seed() {
  auto* store = Settings::SettingsInterface::GetSettingsSharedObject();
  const wide_string block = to_wide(ZRNConfigManager::block_name_of(claimant));
  const wide_string mapping = u"company\\sites\\" + block + u"\\tessary\\appSettings\\windows";
  const int failures =
      (store->SetFeatureFlag(names::feature_flag, true) != 0) +
      (store->AddBlockToList(selectors::managed, scopes::block_list, names::store_block_list, block,
                             Settings::replace_block,
                             u"{\"tessary\":{\"useForAppConfig\":true,\"appSettings\":{\"windows\":{}}}}") != 0) +
      (store->SetSignature(selectors::managed, block, u"signature") != 0) +
      (store->SetPathMapping(selectors::managed, Settings::categories::machine_app_settings, mapping) != 0) +
      (store->SetString(scopes::user, selectors::module_values, names::module_values, names::last_sync,
                        u"20240101T000000") != 0) +
      (store->SetNumeric(scopes::user, selectors::module_values, names::module_values, names::polling_interval,
                         21600000) != 0) +
      (store->SetNumeric(scopes::user, selectors::module_values, names::module_values,
                         names::override_polling_interval, 60000) != 0);
  return failures == 0 ? 0 : 1;
}

int hold() {
  sqlite3* db = nullptr;
  if (sqlite3_open(store_file().c_str(), &db) != SQLITE_OK) return 2;
  if (sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK) return 3;
  std::cout << "ready" << std::endl;
  for (;;) pause();
}

bool write_all(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out.flush());
}

// The file's folder becomes a small file system of this process alone, holding the file and
// no free byte. Root mounts it in a mount namespace of its own; anyone else in a user
// namespace as well, where the system lets them.
bool fill_the_file_system() {
  const std::string file = store_file();
  const std::string folder = file.substr(0, file.rfind('/'));
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const uid_t uid = geteuid();
  if (unshare(uid == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
  if (uid != 0 && !(write_all("/proc/self/setgroups", "deny") && write_all("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
                    write_all("/proc/self/gid_map", "0 " + std::to_string(getegid()) + " 1")))
    return false;
  if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  if (mount("settings", folder.c_str(), "tmpfs", 0, "size=256k") != 0) return false;
  if (!write_all(file, bytes)) return false;
  const int filler = open((folder + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
  const std::string block(4096, 'f');
  while (write(filler, block.data(), block.size()) > 0) {
  }
  while (write(filler, block.data(), 1) > 0) {
  }
  const bool full = errno == ENOSPC;
  close(filler);
  return full;
}

void say(const char* name, int result) { std::cout << name << " " << result << std::endl; }

int probe() {
  const std::set<wide_string> given = {to_wide(claimant)};
  zrn_store_set found;
  zrn_store_set stores = given;
  zrn_store_map map = {{to_wide(claimant), 0}};
  const wide_string url = to_wide(claimant);
  const zrn_wchar* urls[] = {url.c_str()};
  int values[] = {0};
  zrn_wchar text[64];
  zrn_wchar message[256];
  zrn_wchar outcomes[1 << 16];
  int interval = 0;
  say("_initialiseInterfaceObject", _initialiseInterfaceObject() != nullptr);
  say("_initialiseConfigManagerObject", _initialiseConfigManagerObject() != nullptr);
  say("HlvAutoDiscoveryByEmail", HlvAutoDiscoveryByEmail(u"ada@claimant.example", &found));
  say("HlvBootstrapConfigStoreByEmail", HlvBootstrapConfigStoreByEmail(u"ada@claimant.example", &map));
  say("HlvBootstrapConfigStoreByEmailForCSharp",
      HlvBootstrapConfigStoreByEmailForCSharp(u"ada@claimant.example", 1, urls, values));
  say("HlvBootstrapConfigStoreByStore", HlvBootstrapConfigStoreByStore(url.c_str()));
  say("HlvGetStoreURL", HlvGetStoreURL(text, 64, message, 256));
  say("HlvSyncAppConfigSettings", HlvSyncAppConfigSettings(&stores));
  say("HlvGetLastSync", HlvGetLastSync(text, 64));
  say("HlvGetPollingInterval", HlvGetPollingInterval(&interval));
  say("HlvOverridePollingInterval", HlvOverridePollingInterval(120000));
  say("HlvRemoveOverridePollingInterval", HlvRemoveOverridePollingInterval());
  HlvSetupUpdateProcessor();
  HlvTeardownUpdateProcessor();
  say("HlvTeardownUpdateProcessor", 0);
  say("HlvForceSync", HlvForceSync(1, urls));
  say("HlvGetStoreOutcomes", HlvGetStoreOutcomes(outcomes, 1 << 16));
  // Last: with nothing given, a synchronisation forgets every stored store.
  say("HlvForceSync", HlvForceSync(0, nullptr));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "seed") return seed();
  if (mode == "hold") return hold();
  if (mode == "probe" && argc == 3 && std::strcmp(argv[2], "full") == 0 && !fill_the_file_system()) {
    std::cout << "unavailable" << std::endl;
    return 0;
  }
  if (mode == "probe") return probe();
  std::cerr << "usage: store_state_child seed | hold | probe [full]\n";
  return 64;
}
