#include "zrn/config_manager_interface.h"

#include <memory>

#include "src/entry/shared_instance.h"
#include "src/entry/facade_operation.h"
#include "src/base/tracing.h"
#include "zrn/config_store_manager.h"
#include "zrn/polling_processor.h"
#include "zrn/return_codes.h"

namespace ZRNConfigManager {

namespace {
// The processor borrows its name, so the text lives as long as the module.
constexpr const char shared_processor_name[] = "Shared ZRN Thread";

// The manager answers a read with the settings store's own code, whose numbers mean other
// things in the module's table (3 "no answer", 4 "no stores found", 6 none at all): callers
// get success, "not found", or 1 for a store that cannot be read (the store never answers 1
// itself: that is the manager's own answer to a null pointer).
int read_result(int settings_code) {
  if (settings_code == codes::success || settings_code == codes::settings_not_found ||
      settings_code == codes::bad_argument)
    return settings_code;
  ZRN_TRACE(1, config_manager_interface, 34, "the settings store could not be read (its code {0:d}); reported as 1",
            settings_code);
  return codes::bad_argument;
}
}  // namespace

std::mutex* config_manager_interface::p_lock = nullptr;
config_manager_interface* config_manager_interface::p_config_manager_interface = nullptr;

config_manager_interface::config_manager_interface() : update_processor(nullptr), store_manager(nullptr) {
  ZRN_TRACE(4, config_manager_interface, 10, "creating the config manager");
  ZRN_TRACE(3, config_manager_interface, 11, "creating its store manager and its update processor");
  // Held until the processor exists, so a failed construction leaves no manager behind.
  std::unique_ptr<config_store_manager> manager(new config_store_manager());
  update_processor = new PollingProcessor(manager.get(), shared_processor_name);
  store_manager = manager.release();
  ZRN_TRACE(4, config_manager_interface, 12, "config manager created");
}

config_manager_interface::~config_manager_interface() {
  try {
    teardown_update_processor();
  } catch (const std::exception& failure) {
    ZRN_TRACE(1, config_manager_interface, 33,
              "stopping the update processor while destroying the config manager failed: {0:s}", failure.what());
  }
}

void config_manager_interface::set_config_store_manager(config_store_manager* manager) {
  ZRN_TRACE(3, config_manager_interface, 13, "store manager replaced");
  store_manager = manager;
}

void config_manager_interface::set_update_processor(update_processor_interface* processor) {
  ZRN_TRACE(3, config_manager_interface, 14, "update processor replaced");
  update_processor = processor;
}

int config_manager_interface::force_sync(std::set<wide_string>* stores) const {
  ZRN_TRACE(4, config_manager_interface, 15, "forced synchronisation of the given stores requested");
  if (store_manager == nullptr) return codes::bad_argument;
  ZRN_TRACE(3, config_manager_interface, 16, "synchronising the given stores");
  const int code = run_facade_operation(
      *store_manager, operation_kind::synchronisation,
      [&](store_engine& engine, operation_context& context) { return engine.bootstrap_config_store(context, stores); },
      [&] { return store_manager->bootstrap_config_store(stores); });
  ZRN_TRACE(4, config_manager_interface, 17, "forced synchronisation of the given stores ended with code {0:d}", code);
  return code;
}

void config_manager_interface::force_sync() const {
  ZRN_TRACE(4, config_manager_interface, 18, "forced synchronisation of the known stores requested");
  if (store_manager == nullptr) return;
  ZRN_TRACE(3, config_manager_interface, 19, "synchronising the known stores");
  run_facade_operation(
      *store_manager, operation_kind::synchronisation,
      [&](store_engine& engine, operation_context& context) { return engine.bootstrap_config_store(context); },
      [&] { return store_manager->bootstrap_config_store(); });
  ZRN_TRACE(4, config_manager_interface, 20, "forced synchronisation of the known stores ended");
}

int config_manager_interface::get_last_sync(wide_string* text) const {
  ZRN_TRACE(4, config_manager_interface, 21, "time of the last synchronisation requested");
  if (store_manager == nullptr) return codes::bad_argument;
  const int code = store_manager->get_last_sync(text);
  ZRN_TRACE(4, config_manager_interface, 22, "time of the last synchronisation read with code {0:d}", code);
  return read_result(code);
}

int config_manager_interface::get_polling_interval(int* interval) const {
  ZRN_TRACE(4, config_manager_interface, 23, "polling interval requested");
  if (store_manager == nullptr) return codes::bad_argument;
  const int code = store_manager->get_polling_interval(interval);
  ZRN_TRACE(4, config_manager_interface, 24, "polling interval read with code {0:d}", code);
  return read_result(code);
}

int config_manager_interface::override_polling_interval(long interval) const {
  ZRN_TRACE(4, config_manager_interface, 25, "polling interval override requested");
  if (store_manager == nullptr) return codes::bad_argument;
  const int code = store_manager->override_polling_interval(interval);
  ZRN_TRACE(4, config_manager_interface, 26, "polling interval override stored with code {0:d}", code);
  return code;
}

int config_manager_interface::remove_override_polling_interval() const {
  ZRN_TRACE(4, config_manager_interface, 27, "removal of the polling interval override requested");
  if (store_manager == nullptr) return codes::bad_argument;
  const int code = store_manager->remove_override_polling_interval();
  ZRN_TRACE(4, config_manager_interface, 28, "polling interval override removed with code {0:d}", code);
  return code;
}

void config_manager_interface::setup_update_processor() const {
  ZRN_TRACE(4, config_manager_interface, 29, "starting the update processor");
  if (update_processor != nullptr) update_processor->start();
  ZRN_TRACE(4, config_manager_interface, 30, "update processor started");
}

void config_manager_interface::teardown_update_processor() const {
  ZRN_TRACE(4, config_manager_interface, 31, "stopping the update processor");
  if (update_processor != nullptr) update_processor->stop();
  ZRN_TRACE(4, config_manager_interface, 32, "update processor stopped");
}

config_manager_interface* config_manager_interface::get_config_manager_shared_object() {
  return shared_instance(p_config_manager_interface, *p_lock, [] { return new config_manager_interface(); });
}

}  // namespace ZRNConfigManager
