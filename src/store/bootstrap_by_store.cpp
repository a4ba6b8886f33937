// Bootstrap of one store.
#include <exception>

#include "src/base/tracing.h"
#include "src/store/app_settings_applier.h"
#include "src/store/store_url_normalisation.h"
#include "zrn/config_store_manager.h"
#include "zrn/return_codes.h"

namespace ZRNConfigManager {

int config_store_manager::bootstrap_config_store_by_store(const wide_string& store_url) {
  ZRN_TRACE(4, config_store_manager, 73, "bootstrap of one store requested");
  if (!is_feature_flag_enabled()) {
    ZRN_TRACE(3, config_store_manager, 74, "feature flag is off; store not bootstrapped");
    ZRN_TRACE(4, config_store_manager, 75, "bootstrap of one store ended: feature disabled");
    return codes::feature_disabled;
  }
  int result = codes::bad_argument;
  try {
    ZRN_TRACE(3, config_store_manager, 76, "bootstrapping {0:w}", store_url);
    wide_string normalised;
    if (normalise_store_url(store_url, normalised)) {
      ZRN_TRACE(3, config_store_manager, 77, "store URL normalised to {0:w}", normalised);
      std::set<wide_string> claimants;
      bool claimed = find_app_config_stores(&claimants);
      payload answer;
      result = fetch_store_config(normalised, answer);
      if (result == codes::success) {
        if (!claimed) {
          save_config_store_payload(normalised, answer);
          set_config_store_category_path(normalised);
        } else if (claimants.count(normalised) != 0) {
          ZRN_TRACE(3, config_store_manager, 78, "{0:w} already claims the app settings", normalised);
        } else {
          ZRN_TRACE(3, config_store_manager, 79, "{0:w} claims the app settings, but another store already does",
                    normalised);
          result = codes::several_claimants;
        }
      } else if (result == codes::no_claimant) {
        ZRN_TRACE(3, config_store_manager, 80, "{0:w} does not claim the app settings; its configuration is stored",
                  normalised);
        save_config_store_payload(normalised, answer);
      }
    }
  } catch (const std::exception& error) {
    ZRN_TRACE(1, config_store_manager, 81, "bootstrap of the store failed: {0:s}", std::string(error.what()));
    result = codes::bad_argument;
  }
  if (result != codes::success && result != codes::no_claimant && result != codes::several_claimants)
    ZRN_TRACE(4, config_store_manager, 82, "bootstrap of the store ended with code {0:d}", result);
  return result;
}

}  // namespace ZRNConfigManager
