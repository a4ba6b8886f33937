// Bootstrap of one store.
#include <exception>

#include "src/base/tracing.h"
#include "src/store/settled_writes.h"
#include "src/store/store_engine.h"
#include "src/store/store_url_normalisation.h"
#include "zrn/return_codes.h"

namespace ZRNConfigManager {

int store_engine::bootstrap_config_store_by_store(const wide_string& store_url) {
  operation_context context = caller_context(operation_kind::bootstrap_by_store);
  return context.finish(bootstrap_config_store_by_store(context, store_url));
}

int store_engine::bootstrap_config_store_by_store(operation_context& context, const wide_string& store_url) {
  if (!context.open()) return codes::bad_argument;
  const settled_writes settled(settings());
  ZRN_TRACE(4, config_store_manager, 73, "bootstrap of one store requested");
  if (!shell_.is_feature_flag_enabled()) {
    ZRN_TRACE(3, config_store_manager, 74, "feature flag is off; store not bootstrapped");
    ZRN_TRACE(4, config_store_manager, 75, "bootstrap of one store ended: feature disabled");
    return codes::feature_disabled;
  }
  if (!active_endpoints_usable()) return codes::bad_argument;
  int result = codes::bad_argument;
  try {
    ZRN_TRACE(3, config_store_manager, 76, "bootstrapping {0:w}", store_url);
    wide_string normalised;
    std::set<wide_string> claimants;
    int listed = 0;
    if (!normalise_store_url(store_url, normalised)) {
      // result stays 1: not a URL the module can take
    } else if ((listed = find_app_config_stores(&claimants)) != 0) {
      // Without the stored claimants a conflict could not be told from a first claimant.
      ZRN_TRACE(1, config_store_manager, 409, "stored stores could not be listed (code {0:d}); nothing fetched",
                listed);
    } else {
      ZRN_TRACE(3, config_store_manager, 77, "store URL normalised to {0:w}", normalised);
      // A conflict is another store: the stored claimant claiming again is stored afresh.
      std::set<wide_string> others = claimants;
      others.erase(normalised);
      payload answer;
      // Once settled, the store is stored and applied whole, whatever cancellation comes.
      result = fetch_store_config(context, normalised, answer);
      if (result == codes::success && !others.empty()) {
        ZRN_TRACE(3, config_store_manager, 79, "{0:w} claims the app settings, but another store already does",
                  normalised);
        result = codes::several_claimants;
        note_unsaved_claimants({normalised}, claimants);
      } else if (result == codes::success) {
        result = save_and_apply(context, normalised, answer);
        note_stored_stores_changed();
      } else if (result == codes::no_claimant) {
        ZRN_TRACE(3, config_store_manager, 80, "{0:w} does not claim the app settings; its configuration is stored",
                  normalised);
        if (save_config_store_payload(context, normalised, answer) != codes::success)
          result = codes::settings_not_writable;
        note_stored_stores_changed();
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
