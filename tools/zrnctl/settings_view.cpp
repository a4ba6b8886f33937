#include "tools/zrnctl/settings_view.h"

#include "platform/settings_store/settings_store.h"
#include "src/outside/settings_interface.h"
#include "src/util/store_blocks.h"
#include "tools/zrnctl/errors.h"
#include "tools/zrnctl/text.h"

namespace zrnctl {
namespace {

namespace names = Settings::names;
namespace selectors = Settings::selectors;

// Empty when `block_name` is not Base64: a block the module did not write.
std::string store_url_of(const std::string& block_name) {
  try {
    return ZRNConfigManager::store_url_of_block(block_name);
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

settings_view settings_view::open() {
  namespace store_codes = hlv::settings_store::codes;
  settings_view view(Settings::SettingsInterface::GetSettingsSharedObject());
  // Opening the store here, before the module does, turns a bad file into a message that
  // names it instead of a "feature disabled" from the module.
  const int opened = view.store_->InitSettingsOrder(Settings::user_settings_first);
  const std::string where = "the settings store " + view.database_path();
  if (opened == store_codes::not_a_database)
    throw usage_error(where + " is not a settings database; set HLV_SETTINGS_STORE to another file or move this one away");
  if (opened == store_codes::newer_schema)
    throw usage_error(where + " was written by a newer version; use that version's tools");
  if (opened == store_codes::storage_failure)
    throw usage_error("cannot open " + where + "; check that its folder exists and is writable, or set HLV_SETTINGS_STORE");
  return view;
}

std::string settings_view::database_path() const {
  std::string path;
  return store_->GetStorePath(&path) == 0 ? path : std::string("(unknown)");
}

std::vector<stored_store> settings_view::stores() const {
  std::vector<stored_store> result;
  int count = 0;
  if (store_->GetSubPathCount(selectors::blocks, names::store_block_list, &count) != 0) return result;
  for (int index = 0; index < count; ++index) {
    ZRNConfigManager::wide_string name;
    if (store_->GetSubPath(selectors::blocks, names::store_block_list, index, &name) != 0) continue;
    stored_store entry;
    entry.block_name = to_utf8(name);
    entry.url = store_url_of(entry.block_name);
    bool claims = false;
    if (store_->GetBoolean(selectors::blocks, ZRNConfigManager::store_product_path(name), names::claim_flag, &claims,
                           Settings::block_document) == 0)
      entry.claims_app_settings = claims;
    result.push_back(std::move(entry));
  }
  return result;
}

std::vector<path_mapping> settings_view::path_mappings() const {
  std::vector<path_mapping> result;
  for (int category : Settings::all_categories) {
    ZRNConfigManager::wide_string path;
    store_->GetPathMapping(selectors::managed, category, &path);
    result.push_back({category, to_utf8(path)});
  }
  return result;
}

bool settings_view::has_public_key() const {
  ZRNConfigManager::wide_string key;
  return store_->GetPublicKey(selectors::managed, &key) == 0 && !key.empty();
}

std::optional<bool> settings_view::module_feature_flag() const {
  bool enabled = false;
  if (store_->GetFeatureFlag(names::feature_flag, &enabled) != 0) return std::nullopt;
  return enabled;
}

std::optional<int> settings_view::module_number(const ZRNConfigManager::wide_string& name) const {
  int value = 0;
  if (store_->GetNumeric(selectors::module_values, names::module_values, name, &value) != 0) return std::nullopt;
  return value;
}

stored_block settings_view::read_block(const std::string& block_name) const {
  Settings::SettingsInterface::BlockRecord record;
  if (store_->GetBlock(names::store_block_list, to_wide(block_name), &record) != 0)
    throw usage_error("the block " + block_name + " cannot be read; 'zrnctl settings show' lists the blocks");
  return {to_utf8(record.json_text), record.has_signature ? to_utf8(record.signature) : std::string()};
}

int settings_view::set_feature_flag(const std::string& name, bool enabled) const {
  return store_->SetFeatureFlag(to_wide(name), enabled);
}

}  // namespace zrnctl
