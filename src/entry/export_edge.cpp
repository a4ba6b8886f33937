#include "src/entry/export_edge.h"

#include <algorithm>

namespace ZRNConfigManager::exports {

void trace_escaped_exception(entry_point where, const char* what) noexcept {
  // The trace itself must not throw out of a noexcept edge.
  try {
    switch (where) {
      case entry_point::auto_discovery_by_email:
        ZRN_TRACE(1, config_manager_interface, 40, "HlvAutoDiscoveryByEmail failed and returned 1: {0:s}", what);
        break;
      case entry_point::bootstrap_config_store_by_email:
        ZRN_TRACE(1, config_manager_interface, 41, "HlvBootstrapConfigStoreByEmail failed and returned 1: {0:s}", what);
        break;
      case entry_point::bootstrap_config_store_by_email_for_csharp:
        ZRN_TRACE(1, config_manager_interface, 42,
                  "HlvBootstrapConfigStoreByEmailForCSharp failed and returned 1: {0:s}", what);
        break;
      case entry_point::bootstrap_config_store_by_store:
        ZRN_TRACE(1, config_manager_interface, 43, "HlvBootstrapConfigStoreByStore failed and returned 1: {0:s}", what);
        break;
      case entry_point::get_store_url:
        ZRN_TRACE(1, config_manager_interface, 44, "HlvGetStoreURL failed and returned 1: {0:s}", what);
        break;
      case entry_point::sync_app_config_settings:
        ZRN_TRACE(1, config_manager_interface, 45, "HlvSyncAppConfigSettings failed and returned 1: {0:s}", what);
        break;
      case entry_point::initialise_interface_object:
        ZRN_TRACE(1, config_manager_interface, 46,
                  "_initialiseInterfaceObject failed and returned no object: {0:s}", what);
        break;
      case entry_point::force_sync:
        ZRN_TRACE(1, config_manager_interface, 47, "HlvForceSync failed and returned 1: {0:s}", what);
        break;
      case entry_point::get_last_sync:
        ZRN_TRACE(1, config_manager_interface, 48, "HlvGetLastSync failed and returned 1: {0:s}", what);
        break;
      case entry_point::get_polling_interval:
        ZRN_TRACE(1, config_manager_interface, 49, "HlvGetPollingInterval failed and returned 1: {0:s}", what);
        break;
      case entry_point::override_polling_interval:
        ZRN_TRACE(1, config_manager_interface, 50, "HlvOverridePollingInterval failed and returned 1: {0:s}", what);
        break;
      case entry_point::remove_override_polling_interval:
        ZRN_TRACE(1, config_manager_interface, 51,
                  "HlvRemoveOverridePollingInterval failed and returned 1: {0:s}", what);
        break;
      case entry_point::setup_update_processor:
        ZRN_TRACE(1, config_manager_interface, 52, "HlvSetupUpdateProcessor failed: {0:s}", what);
        break;
      case entry_point::teardown_update_processor:
        ZRN_TRACE(1, config_manager_interface, 53, "HlvTeardownUpdateProcessor failed: {0:s}", what);
        break;
      case entry_point::initialise_config_manager_object:
        ZRN_TRACE(1, config_manager_interface, 54,
                  "_initialiseConfigManagerObject failed and returned no object: {0:s}", what);
        break;
    }
  } catch (...) {
  }
}

bool copy_bounded(const wide_string& text, zrn_wchar* buffer, int capacity) noexcept {
  if (buffer == nullptr || capacity <= 0) return false;
  if (text.size() >= static_cast<unsigned int>(capacity)) {
    buffer[0] = 0;
    return false;
  }
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = 0;
  return true;
}

}  // namespace ZRNConfigManager::exports
