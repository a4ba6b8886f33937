#include "zrn/ftu_processor_interface.h"

#include "src/entry/shared_instance.h"
#include "src/store/store_outcomes.h"
#include "zrn/config_store_manager.h"

namespace ZRNConfigManager {

std::mutex* ftu_processor_interface::p_lock = nullptr;
ftu_processor_interface* ftu_processor_interface::p_ftu_processor_interface = nullptr;

ftu_processor_interface::ftu_processor_interface() : store_manager(new config_store_manager()) {}

ftu_processor_interface::ftu_processor_interface(config_store_manager* manager) : store_manager(manager) {}

ftu_processor_interface::~ftu_processor_interface() = default;

int ftu_processor_interface::auto_discovery_by_email(const wide_string& email, std::set<wide_string>* stores) const {
  return recorded(operation_kind::discovery, [&] { return store_manager->auto_discovery_by_email(email, stores); });
}

int ftu_processor_interface::bootstrap_config_store_by_email(const wide_string& email,
                                                             std::map<wide_string, int>* stores) const {
  return recorded(operation_kind::bootstrap_by_email,
                  [&] { return store_manager->bootstrap_config_store_by_email(email, stores); });
}

int ftu_processor_interface::bootstrap_config_store_by_store(const wide_string& store_url) const {
  return recorded(operation_kind::bootstrap_by_store,
                  [&] { return store_manager->bootstrap_config_store_by_store(store_url); });
}

int ftu_processor_interface::force_sync(std::set<wide_string>* stores) const {
  return recorded(operation_kind::synchronisation, [&] { return store_manager->bootstrap_config_store(stores); });
}

int ftu_processor_interface::get_config_manager_feature_flag(bool* enabled) const {
  return store_manager->get_feature_flag(enabled);
}

int ftu_processor_interface::get_store_url(wide_string& store_url, wide_string& message) const {
  return store_manager->get_store_url(store_url, message);
}

ftu_processor_interface* ftu_processor_interface::get_ftu_processor_shared_object() {
  return shared_instance(p_ftu_processor_interface, *p_lock, [] { return new ftu_processor_interface(); });
}

}  // namespace ZRNConfigManager
