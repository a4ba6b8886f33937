// The module's tests reach the facades' members and put a facade that forwards to a manager
// of the test's choosing in place of the shared instance, without any help from the public
// headers: the config manager facade's members are protected, so a class derived from it
// names them; the first-time-use facade's are private, so its one member is reached through
// an explicit instantiation, where the language does not check access.
#pragma once

#include <vector>

#include "zrn/config_manager_interface.h"
#include "zrn/ftu_processor_interface.h"

namespace ZRNConfigManager {

namespace facade_access_detail {

struct ftu_manager_member {
  using type = config_store_manager* ftu_processor_interface::*;
  friend type member(ftu_manager_member);
};

template <typename Tag, typename Tag::type Member>
struct member_pointer {
  friend typename Tag::type member(Tag) { return Member; }
};
template struct member_pointer<ftu_manager_member, &ftu_processor_interface::store_manager>;

// Never destroyed, like the facades' members: held so that leak checking does not take a
// replaced one for lost.
inline void keep_reachable(const void* object) {
  static auto* replaced = new std::vector<const void*>;
  replaced->push_back(object);
}

}  // namespace facade_access_detail

class ftu_processor_interface_internals {
 public:
  static config_store_manager* manager_of(const ftu_processor_interface& facade) {
    return facade.*member(facade_access_detail::ftu_manager_member());
  }
  // The shared instance, made as the module makes it, then forwarding to `manager`. Call it
  // while no other thread uses the facade.
  static void install_shared(config_store_manager* manager) {
    ftu_processor_interface* facade = ftu_processor_interface::get_ftu_processor_shared_object();
    config_store_manager*& held = facade->*member(facade_access_detail::ftu_manager_member());
    facade_access_detail::keep_reachable(held);
    held = manager;
  }
};

class config_manager_interface_internals : public config_manager_interface {
 public:
  // A facade made as the module makes it (its own manager and stopped processor), then
  // pointed at `manager` and `processor`, whose previous ones are kept reachable.
  config_manager_interface_internals(config_store_manager* manager, update_processor_interface* processor) {
    facade_access_detail::keep_reachable(update_processor);
    facade_access_detail::keep_reachable(store_manager);
    set_config_store_manager(manager);
    set_update_processor(processor);
  }

  static config_store_manager* manager_of(const config_manager_interface& facade) {
    return facade.*&config_manager_interface_internals::store_manager;
  }
  static update_processor_interface* processor_of(const config_manager_interface& facade) {
    return facade.*&config_manager_interface_internals::update_processor;
  }
  // The previous shared instance is left alive: other threads may still hold it.
  static void install_shared(config_store_manager* manager, update_processor_interface* processor) {
    config_manager_interface* facade = new config_manager_interface_internals(manager, processor);
    facade_access_detail::keep_reachable(facade);
    __atomic_store_n(&config_manager_interface::p_config_manager_interface, facade, __ATOMIC_RELEASE);
  }
};

}  // namespace ZRNConfigManager
