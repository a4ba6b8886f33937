// The settings store as an administrator sees it: the stored stores, which of them claims
// the app settings, the path mappings, the module's polling values and the feature flags.
// Reads go through the settings store's own library, the same process-wide object the
// module uses, so what is shown is what the module sees.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "zrn/wide_text.h"

namespace Settings {
class SettingsInterface;
}

namespace zrnctl {

struct stored_store {
  std::string url;         // decoded from the block name
  std::string block_name;  // standard Base64 of the URL
  bool claims_app_settings = false;
};

struct path_mapping {
  int category;
  std::string path;  // empty when the category is not mapped
};

struct stored_block {
  std::string document;   // JSON text
  std::string signature;  // the answer's signature header; empty when none was stored
};

class settings_view {
 public:
  // The process-wide store, opened, and created when its file does not exist yet. Throws
  // command_failure naming the file when it is a folder, not a settings database, of a newer
  // version, or cannot be opened.
  static settings_view open();
  // For the commands that only read: the store when its file exists, opened for reading
  // only (so it works on a store this user may not write, and creates nothing, not even a
  // journal), else nothing; the same failures as open() otherwise.
  static std::optional<settings_view> open_existing();
  // Where the store is or would be: --settings-store, HLV_SETTINGS_STORE or the default.
  static std::string path();
  // Why the store's file cannot be written, as a phrase ("is read-only", "is on a read-only
  // file system", ...), or empty when nothing is known to stand in the way.
  static std::string write_problem();

  std::string database_path() const;
  std::vector<stored_store> stores() const;
  std::vector<path_mapping> path_mappings() const;
  bool has_public_key() const;
  // Empty when the flag or value cannot be read.
  std::optional<bool> module_feature_flag() const;  // the flag that gates the module
  std::optional<int> module_number(const ZRNConfigManager::wide_string& name) const;  // Settings::names

  // Throws usage_error when the block cannot be read.
  stored_block read_block(const std::string& block_name) const;
  // 0 when written, else the settings store's code.
  int set_feature_flag(const std::string& name, bool enabled) const;

 private:
  explicit settings_view(Settings::SettingsInterface* store) : store_(store) {}
  static settings_view open_store(bool for_reading);
  Settings::SettingsInterface* store_;
};

}  // namespace zrnctl
