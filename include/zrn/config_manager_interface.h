// The config manager facade: the process-wide entry point for the steady state after set-up.
// It starts and stops the background re-synchronisation, forces a synchronisation of given
// stores now, and reads or changes the polling bookkeeping. It owns one config_store_manager,
// separate from the first-time-use facade's, and one PollingProcessor bound to it.
//
// Threads: every operation runs on the caller's thread; only the periodic synchronisation
// runs on the processor's worker. A forced and a periodic synchronisation may overlap on the
// one manager. setup_update_processor and teardown_update_processor must not overlap, and
// teardown must not be called on the processor's worker thread. Codes are those of
// zrn/return_codes.h, and each operation lists the ones it returns: the settings store's own
// never reach a caller (a store that cannot be read gives 1).
#pragma once

#include <mutex>
#include <set>

#include "zrn/export.h"
#include "zrn/wide_text.h"

namespace ZRNConfigManager {

class config_store_manager;
class update_processor_interface;

class ZRN_API config_manager_interface {
 public:
  // Stops the processor; frees nothing. The shared instance is never destroyed.
  ~config_manager_interface();

  // Synchronises exactly the given stores now, on the calling thread; the manager's code.
  // Codes: 0, 1, 8, 12, 20.
  int force_sync(std::set<wide_string>* stores) const;
  // Synchronises every stored store now, on the calling thread; the code is dropped.
  void force_sync() const;
  // The last synchronisation time ("YYYYMMDDTHHMMSS", UTC): 0; 9 before the first successful
  // fetch; 1 when the settings store cannot be read. Codes: 0, 1, 9.
  int get_last_sync(wide_string* text) const;
  // The effective polling interval in milliseconds: 0; 9 (*interval untouched) while none is
  // stored; 1 for a null pointer or a settings store that cannot be read. Codes: 0, 1, 9.
  int get_polling_interval(int* interval) const;
  // 0 when the override (milliseconds) is stored, 1 when refused. Codes: 0, 1.
  int override_polling_interval(long interval) const;
  // 0 when the override is removed, 1 when refused (also when none is set). Codes: 0, 1.
  int remove_override_polling_interval() const;
  // Starts the processor's worker and timer; a second call changes nothing.
  void setup_update_processor() const;
  // Stops the processor and waits for the synchronisation in progress, if any.
  void teardown_update_processor() const;
  // The int operations return 1, and the processor operations do nothing, while the
  // member they need is null (never the case for the shared instance).

  // The shared instance, created on first use with its manager and a stopped processor,
  // never destroyed. A failure to create it raises and leaves nothing behind.
  static config_manager_interface* get_config_manager_shared_object();

  // Guards creation of the shared instance; the mutex is made while the module loads.
  static std::mutex* p_lock;
  // The shared instance; null until first use. Read and written atomically.
  static config_manager_interface* p_config_manager_interface;

 protected:
  // Creates a manager of its own and a processor named "Shared ZRN Thread" for it, not started.
  config_manager_interface();
  // Replace a member; the previous object is neither stopped nor freed.
  void set_config_store_manager(config_store_manager* manager);
  void set_update_processor(update_processor_interface* processor);

  update_processor_interface* update_processor;
  config_store_manager* store_manager;
};

}  // namespace ZRNConfigManager
