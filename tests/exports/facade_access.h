// The module's tests reach the facades' members through these friends, and put a facade
// that forwards to a manager of the test's choosing in place of the shared instance.
#pragma once

#include <vector>

#include "zrn/config_manager_interface.h"
#include "zrn/ftu_processor_interface.h"

namespace ZRNConfigManager {

class ftu_processor_interface_internals {
 public:
  static config_store_manager* manager_of(const ftu_processor_interface& facade) { return facade.store_manager; }
  // The previous shared instance is left alive: other threads may still hold it.
  static void install_shared(config_store_manager* manager) {
    __atomic_store_n(&ftu_processor_interface::p_ftu_processor_interface, new ftu_processor_interface(manager),
                     __ATOMIC_RELEASE);
  }
};

class config_manager_interface_internals {
 public:
  // A replaced member is neither stopped nor freed, as in the module, where facades live as
  // long as the process; held here, so that leak checking does not take it for lost.
  static void keep_reachable(const config_manager_interface* facade) {
    static auto* replaced = new std::vector<const void*>;  // never destroyed, like them
    replaced->push_back(facade->update_processor);
    replaced->push_back(facade->store_manager);
  }
  static config_store_manager* manager_of(const config_manager_interface& facade) { return facade.store_manager; }
  static update_processor_interface* processor_of(const config_manager_interface& facade) {
    return facade.update_processor;
  }
  // A facade made as the module makes it, then pointed at `manager` and `processor`.
  static void install_shared(config_store_manager* manager, update_processor_interface* processor) {
    auto* facade = new config_manager_interface();
    keep_reachable(facade);
    facade->set_config_store_manager(manager);
    facade->set_update_processor(processor);
    __atomic_store_n(&config_manager_interface::p_config_manager_interface, facade, __ATOMIC_RELEASE);
  }
};

}  // namespace ZRNConfigManager
