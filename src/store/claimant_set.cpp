// The claimants that get_store_url reports, kept in step with what is stored.
#include "src/base/tracing.h"
#include "src/util/text_conversions.h"
#include "zrn/config_store_manager.h"

namespace ZRNConfigManager {

void config_store_manager::follow_stored_claimants(const std::set<wide_string>& conflicting) {
  std::set<wide_string> claimants = conflicting;
  const int listed = find_app_config_stores(&claimants);
  if (listed != 0) {
    // Better the last known claimants than none: an empty set would say nobody claims.
    ZRN_TRACE(1, config_store_manager, 401,
              "stored claimants could not be listed (settings store code {0:d}); the reported claimants stay",
              listed);
    return;
  }
  std::set<std::string> utf8_claimants;
  for (const wide_string& store_url : claimants) utf8_claimants.insert(to_utf8(store_url));
  ZRN_TRACE(3, config_store_manager, 402, "{0:d} stores now claim the app settings",
            static_cast<std::int32_t>(utf8_claimants.size()));
  replace_app_config_stores(std::move(utf8_claimants));
}

// Operations of one manager may run at once (forced, periodic, first-time), so the set is
// guarded; the lock covers only the set itself, never a request or the settings store.
void config_store_manager::replace_app_config_stores(std::set<std::string> claimants) {
  std::lock_guard<std::mutex> lock(app_config_stores_mutex);
  app_config_stores = std::move(claimants);
}

std::set<std::string> config_store_manager::app_config_stores_snapshot() const {
  std::lock_guard<std::mutex> lock(app_config_stores_mutex);
  return app_config_stores;
}

}  // namespace ZRNConfigManager
