// Storing a store's verified configuration and making one store the source of the client's
// app settings.
#include "src/store/app_settings_applier.h"

#include <exception>
#include <vector>

#include "src/base/tracing.h"
#include "src/outside/settings_extensions.h"
#include "src/outside/settings_interface.h"
#include "src/store/block_writes.h"
#include "src/store/settled_writes.h"
#include "src/store/shell_access.h"
#include "src/store/store_engine.h"
#include "src/util/store_blocks.h"
#include "src/util/text_conversions.h"
#include "zrn/return_codes.h"

namespace ZRNConfigManager {

namespace {

namespace categories = Settings::categories;
constexpr unsigned int managed = Settings::selectors::managed;

// The mappings that make a store's app settings the client's, in the order they are set.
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

// A category's mapping as it was before a store was applied.
struct held_mapping {
  int category;
  bool present;
  wide_string path;
};

void put_back_mappings(Settings::SettingsInterface& settings_store, const std::vector<held_mapping>& before) {
  // Only a reset removes a mapping, so every mapping goes and those that were held come back.
  int code = settings_store.ResetPathMapping(managed);
  for (const held_mapping& held : before)
    if (code == 0 && held.present) code = settings_store.SetPathMapping(managed, held.category, held.path);
  if (code != 0)
    ZRN_TRACE(1, config_store_manager, 405, "the previous mappings could not be put back (code {0:d})", code);
}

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

int store_engine::set_config_store_category_path(const wide_string& store_url) {
  ZRN_TRACE(4, config_store_manager, 201, "pointing the app settings at a store");
  const settled_writes settled(settings());
  try {
    // The mappings are keyed by the URL exactly as given; only the stored block drops '"'.
    const wide_string block_name = to_wide(block_name_of(to_utf8(store_url)));
    const wide_string base_path = mapped_block_path(block_name);
    ZRN_TRACE(3, config_store_manager, 202, "app settings mapped under {0:w}", base_path);
    // Every mapping is read before any is written, so that a write refused part-way can put
    // back exactly what was there: the client never reads half its settings from one store.
    std::vector<held_mapping> before;
    for (const app_settings_mapping& mapping : app_settings_mappings) {
      held_mapping held{mapping.category, false, {}};
      const int read = settings().GetPathMapping(managed, mapping.category, &held.path);
      if (read != 0 && read != codes::settings_not_found) {
        ZRN_TRACE(1, config_store_manager, 404, "mapping of category {0:d} could not be read (code {1:d}); none changed",
                  mapping.category, read);
        return 0;
      }
      held.present = read == 0;
      before.push_back(std::move(held));
    }
    bool changed = false;
    for (std::size_t row = 0; row < before.size(); ++row) {
      if (before[row].path.find(block_name) != wide_string::npos) continue;
      const wide_string path = base_path + app_settings_mappings[row].suffix;
      const int written = settings().SetPathMapping(managed, before[row].category, path);
      if (written != 0) {
        ZRN_TRACE(1, config_store_manager, 203, "settings store refused mapping {0:w} as category {1:d}",
                  path, before[row].category);
        if (changed) put_back_mappings(settings(), before);
        return 0;
      }
      changed = true;
    }
  } catch (const std::exception& error) {
    ZRN_TRACE(1, config_store_manager, 204, "pointing the app settings at the store failed: {0:s}",
              std::string(error.what()));
    return 0;
  }
  ZRN_TRACE(4, config_store_manager, 205, "app settings point at the store");
  return 1;
}

int store_engine::apply_store(operation_context& context, const wide_string& store_url) {
  // Through the slot, so that a subclass's mapping is the one applied; noted by its result.
  const int applied = (shell_.*shell_access::category_path_slot)(store_url);
  if (applied == 1)
    context.outcomes().note_applied(store_url);
  else
    context.outcomes().note_write_refused(store_url);
  return applied;
}

int store_engine::save_config_store_payload(operation_context& context, const wide_string& store_url,
                                            payload& answer) {
  block_writes writes(settings(), Settings::ExtensionsOf(settings()), context, block_writes::on_refusal::stop);
  writes.save(store_url, answer);
  writes.flush();
  return writes.all_stored() ? codes::success : codes::settings_not_writable;
}

int store_engine::save_and_apply(operation_context& context, const wide_string& store_url, payload& answer) {
  // The block first: a mapping must never name a block that was not written.
  const int saved = save_config_store_payload(context, store_url, answer);
  if (saved != codes::success) return saved;
  return apply_store(context, store_url) == 1 ? codes::success : codes::settings_not_writable;
}

int store_engine::is_app_settings_configured(payload& answer) {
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
