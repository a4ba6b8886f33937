// Synchronisation of every known store: fetch again, keep what answered, forget what the
// service refused or the caller no longer lists, and settle the one claimant.
#include <exception>

#include "src/util/text_conversions.h"
#include "src/base/tracing.h"
#include "src/outside/settings_interface.h"
#include "src/store/app_settings_applier.h"
#include "src/store/sync_outcome.h"
#include "zrn/config_store_manager.h"
#include "zrn/return_codes.h"

namespace ZRNConfigManager {

int config_store_manager::list_stored_stores(std::set<wide_string>* stores) {
  ZRN_TRACE(4, config_store_manager, 150, "listing the stored stores");
  int count = 0;
  int code = settings_store->GetSubPathCount(Settings::selectors::blocks, Settings::names::store_block_list, &count);
  ZRN_TRACE(3, config_store_manager, 151, "store blocks listed with code {0:d}: {1:d} blocks", code, count);
  if (code == 0) {
    for (int index = 0; index < count; ++index) {
      wide_string block_name;
      code = settings_store->GetSubPath(Settings::selectors::blocks, Settings::names::store_block_list, index,
                                        &block_name);
      if (code != 0) continue;
      ZRN_TRACE(3, config_store_manager, 152, "stored block {0:w}", block_name);
      wide_string store_url;
      if (!store_url_from_block_name(block_name, store_url)) continue;
      ZRN_TRACE(3, config_store_manager, 153, "stored store {0:w}", store_url);
      stores->insert(store_url);
    }
  }
  ZRN_TRACE(4, config_store_manager, 154, "stored stores listed with code {0:d}", code);
  return code;
}

int config_store_manager::sync_stores(std::set<wide_string>* stores, sync_outcome* outcome) {
  ZRN_TRACE(4, config_store_manager, 155, "synchronising stores");
  std::set<wide_string> stale;
  list_stored_stores(&stale);
  std::set<wide_string> claimants;
  // Fetched side by side; each result is applied here, in the set's order.
  fetch_stores({stores->begin(), stores->end()}, [&](const wide_string& store_url, int code, payload& answer) {
    if (code == codes::success) {
      save_config_store_payload(store_url, answer);
      claimants.insert(store_url);
    } else if (code == codes::no_claimant) {
      save_config_store_payload(store_url, answer);
    } else if (answer.fetch_status == -1) {
      // Only the service's own refusal forgets a store; an outage never does.
      ZRN_TRACE(3, config_store_manager, 156, "service refused {0:w} (code {1:d}); its stored configuration is removed",
                store_url, code);
      settings_store->RemoveBlocks(Settings::selectors::managed, store_url);
    }
    stale.erase(store_url);
    if (outcome != nullptr) outcome->add(code, answer);
  });
  for (const wide_string& store_url : stale) {
    ZRN_TRACE(3, config_store_manager, 157, "{0:w} is no longer listed; its stored configuration is removed",
              store_url);
    settings_store->RemoveBlocks(Settings::selectors::managed, store_url);
  }

  int result = codes::success;
  if (claimants.size() == 1) {
    set_config_store_category_path(*claimants.begin());
    ZRN_TRACE(3, config_store_manager, 158, "{0:w} is the one store that claims the app settings", *claimants.begin());
  } else {
    // None or several: the client falls back to its default settings.
    settings_store->ResetPathMapping(Settings::selectors::managed);
    ZRN_TRACE(1, config_store_manager, 159, "{0:d} stores claim the app settings; the client uses its default settings",
              static_cast<std::int32_t>(claimants.size()));
    if (!claimants.empty()) result = codes::several_claimants;
  }
  ZRN_TRACE(4, config_store_manager, 160, "synchronisation ended with code {0:d}", result);
  return result;
}

int config_store_manager::bootstrap_config_store(std::set<wide_string>* stores) {
  ZRN_TRACE(4, config_store_manager, 161, "synchronisation of the given stores requested");
  if (!is_feature_flag_enabled()) {
    ZRN_TRACE(3, config_store_manager, 162, "feature flag is off; nothing synchronised");
    ZRN_TRACE(4, config_store_manager, 163, "synchronisation of the given stores ended: feature disabled");
    return codes::feature_disabled;
  }
  int result = codes::bad_argument;
  if (stores == nullptr) {
    ZRN_TRACE(3, config_store_manager, 164, "no store set given; nothing synchronised");
  } else {
    try {
      result = sync_stores(stores);
    } catch (const std::exception& error) {
      ZRN_TRACE(1, config_store_manager, 165, "synchronisation of the given stores failed: {0:s}",
                std::string(error.what()));
      result = codes::bad_argument;
    }
  }
  ZRN_TRACE(4, config_store_manager, 166, "synchronisation of the given stores ended with code {0:d}", result);
  return result;
}

int config_store_manager::bootstrap_config_store() { return sync_stored_stores(nullptr); }

int config_store_manager::sync_stored_stores(sync_outcome* outcome) {
  ZRN_TRACE(4, config_store_manager, 167, "synchronisation of the known stores requested");
  if (!is_feature_flag_enabled()) {
    ZRN_TRACE(3, config_store_manager, 168, "feature flag is off; nothing synchronised");
    ZRN_TRACE(4, config_store_manager, 169, "synchronisation of the known stores ended: feature disabled");
    return codes::feature_disabled;
  }
  int result = codes::bad_argument;
  try {
    std::set<wide_string> stored;
    result = list_stored_stores(&stored);
    // The listing's result is the answer; the synchronisation reports through its traces.
    if (result == codes::success) sync_stores(&stored, outcome);
  } catch (const std::exception& error) {
    ZRN_TRACE(1, config_store_manager, 170, "synchronisation of the known stores failed: {0:s}",
              std::string(error.what()));
  } catch (...) {
    ZRN_TRACE(1, config_store_manager, 172,
              "synchronisation of the known stores failed with something other than a standard exception");
  }
  ZRN_TRACE(4, config_store_manager, 171, "synchronisation of the known stores ended with code {0:d}", result);
  return result;
}

}  // namespace ZRNConfigManager
