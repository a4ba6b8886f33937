// Storing a store's verified configuration and making one store the source of the client's
// app settings.
#include "src/store/app_settings_applier.h"

#include <exception>

#include "src/common/text_conversions.h"
#include "src/base/tracing.h"
#include "src/outside/settings_interface.h"
#include "src/store/store_url.h"
#include "src/validation/base64.h"
#include "zrn/config_store_manager.h"
#include "zrn/return_codes.h"

namespace ZRNConfigManager {

const wide_string store_block_list = u"\\company\\sites";

namespace {

constexpr unsigned int blocks_selector = 3;

// The mappings that make a store's app settings the client's, in the order they are
// examined and set. A refused row stops the walk, so the order decides which categories
// already point at the new store when the settings store fails part-way.
struct app_settings_mapping {
  int category;
  const char16_t* suffix;
};
constexpr app_settings_mapping app_settings_mappings[] = {
    {2, u"\\tessary\\appSettings\\windows"},
    {1, u"\\tessary\\appSettings\\windows"},
    {4, u"\\tessary\\appSettings\\windows\\root"},
    {5, u"\\tessary\\appSettings\\windows\\vantel"},
    {6, u"\\url"},
    {7, u"\\tessary"},
    {8, u"\\tessary\\appSettings\\windows\\root"},
};

}  // namespace

wide_string store_block_name(const std::string& utf8_store_url) { return to_wide(base64_encode(utf8_store_url)); }

wide_string store_product_path(const wide_string& block_name) {
  return store_block_list + u'\\' + block_name + u"\\tessary\\";
}

bool store_url_from_block_name(const wide_string& block_name, wide_string& store_url) {
  try {
    store_url = to_wide(base64_decode(to_utf8(block_name)));
    return true;
  } catch (const std::exception& error) {
    // Only this module names blocks, so such a name is foreign to it: leave it alone.
    ZRN_TRACE(1, config_store_manager, 200, block_name, std::string(error.what()));
    return false;
  }
}

int config_store_manager::set_config_store_category_path(const wide_string& store_url) {
  ZRN_TRACE(4, config_store_manager, 201);
  try {
    // The mappings are keyed by the URL exactly as given; only the stored block drops '"'.
    const wide_string block_name = store_block_name(to_utf8(store_url));
    const wide_string base_path = u"company\\sites\\" + block_name;
    ZRN_TRACE(3, config_store_manager, 202, base_path);
    for (const app_settings_mapping& mapping : app_settings_mappings) {
      wide_string current;
      settings_store->GetPathMapping(blocks_selector, mapping.category, &current);
      if (current.find(block_name) != wide_string::npos) continue;
      const wide_string path = base_path + mapping.suffix;
      if (settings_store->SetPathMapping(blocks_selector, mapping.category, path) != 0) {
        ZRN_TRACE(1, config_store_manager, 203, path, mapping.category);
        return 0;
      }
    }
  } catch (const std::exception& error) {
    ZRN_TRACE(1, config_store_manager, 204, std::string(error.what()));
    return 0;
  }
  ZRN_TRACE(4, config_store_manager, 205);
  return 1;
}

int config_store_manager::save_config_store_payload(const wide_string& store_url, payload& answer) {
  const wide_string block_name = store_block_name(without_double_quotes(to_utf8(store_url)));
  const wide_string document = to_wide(answer.value.serialize());
  if (settings_store->AddBlockToList(blocks_selector, 0, store_block_list, block_name, 1, document) != 0) {
    ZRN_TRACE(1, config_store_manager, 206, store_url, block_name);
    return codes::settings_not_writable;
  }
  ZRN_TRACE(3, config_store_manager, 207, document, static_cast<std::int32_t>(answer.has_signature()));
  if (answer.has_signature()) {
    int stored = settings_store->SetSignature(blocks_selector, block_name, answer.signature);
    ZRN_TRACE(3, config_store_manager, 208, block_name, stored);
  }
  return codes::success;
}

int config_store_manager::is_app_settings_configured(payload& answer) {
  ZRN_TRACE(4, config_store_manager, 209);
  int configured = 0;
  try {
    // The inserting subscript is deliberate: callers store this same document afterwards,
    // with the missing members present as null.
    const web::json::value& app_settings = answer.value["tessary"]["appSettings"];
    ZRN_TRACE(3, config_store_manager, 210, app_settings.serialize());
    configured = app_settings.is_null() ? 0 : 1;
  } catch (const web::json::json_exception& error) {
    ZRN_TRACE(1, config_store_manager, 211, std::string(error.what()));
  } catch (const std::exception& error) {
    ZRN_TRACE(1, config_store_manager, 212, std::string(error.what()));
  }
  ZRN_TRACE(4, config_store_manager, 213);
  return configured;
}

}  // namespace ZRNConfigManager
