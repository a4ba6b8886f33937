// The first-time-use facade: the process-wide entry point the client uses while a user's
// configuration is first set up, and whenever it wants a synchronisation on its own thread.
// It owns one config_store_manager, separate from the config manager facade's, and forwards
// every call to it unchanged; the two managers share only the settings store.
//
// Threads: every operation runs on the caller's thread and blocks it while the service is
// queried. Only creation of the shared instance is serialised; calls from several threads
// run inside the one manager at the same time. Codes are those of zrn/return_codes.h, and
// each operation lists the ones it returns (the settings store's own never reach a caller).
#pragma once

#include <map>
#include <mutex>
#include <set>

#include "zrn/export.h"
#include "zrn/wide_text.h"

namespace ZRNConfigManager {

class config_store_manager;

class ZRN_API ftu_processor_interface {
 public:
  // Does nothing: the manager is never deleted (the shared instance lives until the process ends).
  ~ftu_processor_interface();

  // Adds the normalised URLs of the e-mail domain's stores to *stores.
  // Codes: 0, 1, 4, 8, 14, 15, 18, 19.
  int auto_discovery_by_email(const wide_string& email, std::set<wide_string>* stores) const;
  // Fetches the stores named by the map's keys; each value becomes 1 for the store that
  // claims the app settings and 0 otherwise. Codes: 0, 1, 8, 10, 12, 20.
  int bootstrap_config_store_by_email(const wide_string& email, std::map<wide_string, int>* stores) const;
  // Fetches, verifies, stores and (when it is the one claimant) applies one store.
  // Codes: 0, 1, 3, 8, 10, 12, 14, 15, 18, 19, 20.
  int bootstrap_config_store_by_store(const wide_string& store_url) const;
  // Synchronises exactly the given stores. Codes: 0, 1, 8, 12, 20.
  int force_sync(std::set<wide_string>* stores) const;
  // 1 when the settings store answered (*enabled then holds the flag), 0 otherwise.
  int get_config_manager_feature_flag(bool* enabled) const;
  // 0 and the claimant's URL (whose settings are applied again); 10 when no store claims the
  // app settings; 12 and the conflict message when several do; 20 when applying them again
  // was refused; 1 when the stored stores cannot be read. Codes: 0, 1, 10, 12, 20.
  int get_store_url(wide_string& store_url, wide_string& message) const;

  // The shared instance, created with its manager on first use and never destroyed. A
  // failure to create it raises and leaves nothing behind, so a later call tries again.
  static ftu_processor_interface* get_ftu_processor_shared_object();

  // Guards creation of the shared instance; the mutex is made while the module loads.
  static std::mutex* p_lock;
  // The shared instance; null until first use. Read and written atomically.
  static ftu_processor_interface* p_ftu_processor_interface;

 private:
  // Creates a manager of its own with the manager's default constructor.
  ftu_processor_interface();
  // Adopts `manager` without taking ownership.
  explicit ftu_processor_interface(config_store_manager* manager);

  config_store_manager* store_manager;
};

}  // namespace ZRNConfigManager
