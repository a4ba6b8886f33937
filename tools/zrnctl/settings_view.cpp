#include "tools/zrnctl/settings_view.h"

#include <cpprest/asyncrt_utils.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "src/outside/settings_interface.h"
#include "tools/zrnctl/errors.h"
#include "tools/zrnctl/text.h"

namespace zrnctl {
namespace {

const ZRNConfigManager::wide_string sites = u"\\company\\sites";
const ZRNConfigManager::wide_string module_path = u"configManager";
constexpr int mapped_categories[] = {1, 2, 4, 5, 6, 7, 8};

// SQLite writes this header at the start of every database; an empty file is a database
// that has not been written yet.
void require_database_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return;  // not made yet: the store creates it
  char header[16] = {};
  file.read(header, sizeof header);
  if (file.gcount() == 0) return;
  if (file.gcount() < 16 || std::memcmp(header, "SQLite format 3", 16) != 0)
    throw usage_error("the settings store " + path +
                      " is not a settings database; set HLV_SETTINGS_STORE to another file or move this one away");
}

}  // namespace

std::string block_name_of(const std::string& store_url) {
  return utility::conversions::to_base64(std::vector<unsigned char>(store_url.begin(), store_url.end()));
}

std::string store_url_of(const std::string& block_name) {
  try {
    std::vector<unsigned char> bytes = utility::conversions::from_base64(block_name);
    return std::string(bytes.begin(), bytes.end());
  } catch (const std::exception&) {
    return {};
  }
}

settings_view settings_view::open() {
  settings_view view(Settings::SettingsInterface::GetSettingsSharedObject());
  require_database_file(view.database_path());
  return view;
}

std::string settings_view::database_path() const {
  if (const char* path = std::getenv("HLV_SETTINGS_STORE"); path && *path) return path;
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
    return std::string(config) + "/halvane/settings.db";
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.config/halvane/settings.db";
}

std::vector<stored_store> settings_view::stores() const {
  std::vector<stored_store> result;
  int count = 0;
  if (store_->GetSubPathCount(0, sites, &count) != 0) return result;
  for (int index = 0; index < count; ++index) {
    ZRNConfigManager::wide_string name;
    if (store_->GetSubPath(0, sites, index, &name) != 0) continue;
    stored_store entry;
    entry.block_name = to_utf8(name);
    entry.url = store_url_of(entry.block_name);
    bool claims = false;
    if (store_->GetBoolean(0, sites + u"\\" + name + u"\\tessary\\", u"useForAppConfig", &claims, 1) == 0)
      entry.claims_app_settings = claims;
    result.push_back(std::move(entry));
  }
  return result;
}

std::vector<path_mapping> settings_view::path_mappings() const {
  std::vector<path_mapping> result;
  for (int category : mapped_categories) {
    ZRNConfigManager::wide_string path;
    store_->GetPathMapping(3, category, &path);
    result.push_back({category, to_utf8(path)});
  }
  return result;
}

bool settings_view::has_public_key() const {
  ZRNConfigManager::wide_string key;
  return store_->GetPublicKey(3, &key) == 0 && !key.empty();
}

std::optional<bool> settings_view::feature_flag(const std::string& name) const {
  bool enabled = false;
  if (store_->GetFeatureFlag(to_wide(name), &enabled) != 0) return std::nullopt;
  return enabled;
}

std::optional<int> settings_view::module_number(const std::string& name) const {
  int value = 0;
  if (store_->GetNumeric(2, module_path, to_wide(name), &value) != 0) return std::nullopt;
  return value;
}

stored_block settings_view::read_block(const std::string&) const {
  throw unavailable_error("this build's settings store cannot read a block's document yet");
}

int settings_view::set_feature_flag(const std::string&, bool) const {
  throw unavailable_error("this build's settings store cannot set a feature flag yet");
}

}  // namespace zrnctl
