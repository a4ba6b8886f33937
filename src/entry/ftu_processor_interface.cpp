/*
 * Forwards the first-time-use operations to a configuration store manager. Discovery, the
 * bootstraps and the forced synchronisation go through run_facade_operation, which gives each call
 * a context of its own and finishes it with the resulting code. Each passes two ways of doing the
 * same work, one on the engine and one through the manager's virtual slot, and exactly one of them
 * runs. The two plain queries go straight to the manager and leave no account. The process-wide
 * instance is created on first request, under a lock that module loading must have set.
 */
#include "zrn/ftu_processor_interface.h"

#include "src/entry/facade_operation.h"
#include "src/entry/shared_instance.h"
#include "zrn/config_store_manager.h"

namespace ZRNConfigManager {

// Both pointers are constant-initialised, so no later dynamic initialiser can overwrite the mutex
// that module_attach stores here.
std::mutex* ftu_processor_interface::p_lock = nullptr;
ftu_processor_interface* ftu_processor_interface::p_ftu_processor_interface = nullptr;

ftu_processor_interface::ftu_processor_interface() : store_manager(new config_store_manager()) {}

// Accepts a manager of another type as well; its operations then take the slot path.
ftu_processor_interface::ftu_processor_interface(config_store_manager* manager) : store_manager(manager) {}

ftu_processor_interface::~ftu_processor_interface() = default;

int ftu_processor_interface::auto_discovery_by_email(const wide_string& email, std::set<wide_string>* stores) const {
  // The lambdas may capture the arguments by reference because the chosen one runs before this
  // call returns.
  return run_facade_operation(
      *store_manager, operation_kind::discovery,
      [&](store_engine& engine, operation_context& context) { return engine.auto_discovery_by_email(context, email, stores); },
      [&] { return store_manager->auto_discovery_by_email(email, stores); });
}

int ftu_processor_interface::bootstrap_config_store_by_email(const wide_string& email,
                                                             std::map<wide_string, int>* stores) const {
  return run_facade_operation(
      *store_manager, operation_kind::bootstrap_by_email,
      [&](store_engine& engine, operation_context& context) {
        return engine.bootstrap_config_store_by_email(context, email, stores);
      },
      [&] { return store_manager->bootstrap_config_store_by_email(email, stores); });
}

int ftu_processor_interface::bootstrap_config_store_by_store(const wide_string& store_url) const {
  return run_facade_operation(
      *store_manager, operation_kind::bootstrap_by_store,
      [&](store_engine& engine, operation_context& context) {
        return engine.bootstrap_config_store_by_store(context, store_url);
      },
      [&] { return store_manager->bootstrap_config_store_by_store(store_url); });
}

// Synchronising is the manager's bootstrap over a set of stores; the operation kind is what sets
// it apart in the account.
int ftu_processor_interface::force_sync(std::set<wide_string>* stores) const {
  return run_facade_operation(
      *store_manager, operation_kind::synchronisation,
      [&](store_engine& engine, operation_context& context) { return engine.bootstrap_config_store(context, stores); },
      [&] { return store_manager->bootstrap_config_store(stores); });
}

int ftu_processor_interface::get_config_manager_feature_flag(bool* enabled) const {
  return store_manager->get_feature_flag(enabled);
}

int ftu_processor_interface::get_store_url(wide_string& store_url, wide_string& message) const {
  return store_manager->get_store_url(store_url, message);
}

ftu_processor_interface* ftu_processor_interface::get_ftu_processor_shared_object() {
  // The lock pointer is dereferenced on every call, even once the instance exists, so p_lock must
  // be set before the first one. If construction throws, the pointer stays null and the next call
  // tries again.
  return shared_instance(p_ftu_processor_interface, *p_lock, [] { return new ftu_processor_interface(); });
}

}  // namespace ZRNConfigManager
