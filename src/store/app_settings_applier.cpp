// Storing a store's verified configuration and making one store the source of the client's
// app settings.
#include "src/store/app_settings_applier.h"

#include <exception>

#include "src/util/text_conversions.h"
#include "src/base/tracing.h"
#include "src/outside/settings_interface.h"
#include "src/util/store_blocks.h"
#include "zrn/config_store_manager.h"
#include "zrn/return_codes.h"

namespace ZRNConfigManager {

namespace {

namespace categories = Settings::categories;
constexpr unsigned int managed = Settings::selectors::managed;

// The mappings that make a store's app settings the client's, in the order they are
// examined and set. A refused row stops the walk, so the order decides which categories
// already point at the new store when the settings store fails part-way.
struct app_settings_mapping {
  int category;
  const char16_t* suffix;
};
constexpr app_settings_mapping app_settings_mappings[] = {
    {categories::machine_app_settings, u"\\tessary\\appSettings\\windows"},
    {categories::user_app_settings, u"\\tessary\\appSettings\\windows"},
    {categories::user_root_settings, u"\\tessary\\appSettings\\windows\\root"},
    {categories::vantel_settings, u"\\tessary\\appSettings\\windows\\vantel"},
    {categories::store_address, u"\\url"},
    {categories::product_settings, u"\\tessary"},
    {categories::machine_root_settings, u"\\tessary\\appSettings\\windows\\root"},
};

}  // namespace

bool store_url_from_block_name(const wide_string& block_name, wide_string& store_url) {
  try {
    store_url = to_wide(store_url_of_block(to_utf8(block_name)));
    return true;
  } catch (const std::exception& error) {
    // Only this module names blocks, so such a name is foreign to it: leave it alone.
    ZRN_TRACE(1, config_store_manager, 200, "block name {0:w} is not Base64 ({1:s}); the block is left alone",
              block_name, std::string(error.what()));
    return false;
  }
}

int config_store_manager::set_config_store_category_path(const wide_string& store_url) {
  ZRN_TRACE(4, config_store_manager, 201, "pointing the app settings at a store");
  try {
    // The mappings are keyed by the URL exactly as given; only the stored block drops '"'.
    const wide_string block_name = to_wide(block_name_of(to_utf8(store_url)));
    const wide_string base_path = mapped_block_path(block_name);
    ZRN_TRACE(3, config_store_manager, 202, "app settings mapped under {0:w}", base_path);
    for (const app_settings_mapping& mapping : app_settings_mappings) {
      wide_string current;
      settings_store->GetPathMapping(managed, mapping.category, &current);
      if (current.find(block_name) != wide_string::npos) continue;
      const wide_string path = base_path + mapping.suffix;
      if (settings_store->SetPathMapping(managed, mapping.category, path) != 0) {
        ZRN_TRACE(1, config_store_manager, 203, "settings store refused mapping {0:w} as category {1:d}",
                  path, mapping.category);
        return 0;
      }
    }
  } catch (const std::exception& error) {
    ZRN_TRACE(1, config_store_manager, 204, "pointing the app settings at the store failed: {0:s}",
              std::string(error.what()));
    return 0;
  }
  ZRN_TRACE(4, config_store_manager, 205, "app settings point at the store");
  return 1;
}

int config_store_manager::save_config_store_payload(const wide_string& store_url, payload& answer) {
  const wide_string block_name = to_wide(saved_block_name(to_utf8(store_url)));
  const wide_string document = to_wide(answer.value.serialize());
  if (settings_store->AddBlockToList(managed, Settings::scopes::block_list, Settings::names::store_block_list,
                                     block_name, Settings::replace_block, document) != 0) {
    ZRN_TRACE(1, config_store_manager, 206, "settings store refused block {1:w} of {0:w}", store_url, block_name);
    return codes::store_refused_block;
  }
  ZRN_TRACE(3, config_store_manager, 207, "configuration stored: {0:w} (signed: {1:d})",
            document, static_cast<std::int32_t>(answer.has_signature()));
  if (answer.has_signature()) {
    int stored = settings_store->SetSignature(managed, block_name, answer.signature);
    ZRN_TRACE(3, config_store_manager, 208, "signature of block {0:w} stored with code {1:d}", block_name, stored);
  }
  return codes::success;
}

int config_store_manager::is_app_settings_configured(payload& answer) {
  ZRN_TRACE(4, config_store_manager, 209, "checking whether the configuration holds app settings");
  int configured = 0;
  try {
    // The inserting subscript is deliberate: callers store this same document afterwards,
    // with the missing members present as null.
    const web::json::value& app_settings = answer.value["tessary"]["appSettings"];
    ZRN_TRACE(3, config_store_manager, 210, "app settings of the configuration: {0:s}", app_settings.serialize());
    configured = app_settings.is_null() ? 0 : 1;
  } catch (const web::json::json_exception& error) {
    ZRN_TRACE(1, config_store_manager, 211, "app settings of the configuration are unreadable: {0:s}",
              std::string(error.what()));
  } catch (const std::exception& error) {
    ZRN_TRACE(1, config_store_manager, 212, "checking the app settings failed: {0:s}", std::string(error.what()));
  }
  ZRN_TRACE(4, config_store_manager, 213, "app settings checked");
  return configured;
}

}  // namespace ZRNConfigManager
