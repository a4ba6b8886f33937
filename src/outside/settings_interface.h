// The client's settings store, as the module sees it: a separate shared library with one
// process-wide object. Our stand-in (platform/settings_store) keeps it in SQLite; a test
// double (tests/support/settings_double) links in its place.
//
// Every operation returns 0 on success and a non-zero code otherwise; outputs are written
// only on success unless an operation says otherwise. All operations are safe to call from
// several threads at once.
//
// The numbers and names below are the vocabulary the module, the stand-in, the tool and
// the tests share; nobody spells them out again. See the implementation's header for what
// each means in the stand-in.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "zrn/export.h"
#include "zrn/wide_text.h"

namespace Settings {

using ZRNConfigManager::wide_string;

// The first unsigned argument of an operation (the second on writes of the module's values).
namespace selectors {
inline constexpr unsigned int blocks = 0;         // reads of the blocks: GetSubPathCount, GetSubPath, GetBoolean
inline constexpr unsigned int module_values = 2;  // the module's own values: GetNumeric, GetString and their writes
inline constexpr unsigned int managed = 3;        // blocks added, signatures, path mappings, the public key
}  // namespace selectors

// The scope that writes pass beside the selector.
namespace scopes {
inline constexpr unsigned int user = 4;        // writes and removals of the module's own values: (4, 2)
inline constexpr unsigned int block_list = 0;  // AddBlockToList: (3, 0)
}  // namespace scopes

// InitSettingsOrder: the user's settings before the machine's.
inline constexpr unsigned int user_settings_first = 1;
// GetBoolean's source: the block's stored JSON document.
inline constexpr unsigned int block_document = 1;
// AddBlockToList's replace argument: what happens to a block of that name.
inline constexpr unsigned int replace_block = 1;
inline constexpr unsigned int keep_block = 0;

// Path mapping categories: where the client reads each kind of its settings.
namespace categories {
inline constexpr int user_app_settings = 1;      // the client's app settings, per user
inline constexpr int machine_app_settings = 2;   // the client's app settings, machine-wide
inline constexpr int user_root_settings = 4;     // the settings of the client's root component, per user
inline constexpr int vantel_settings = 5;        // the settings of the client's vantel component
inline constexpr int store_address = 6;          // where the client finds the store's own address
inline constexpr int product_settings = 7;       // the product section of the store's configuration
inline constexpr int machine_root_settings = 8;  // the settings of the client's root component, machine-wide
}  // namespace categories
// Every category, in ascending order.
inline constexpr int all_categories[] = {
    categories::user_app_settings, categories::machine_app_settings, categories::user_root_settings,
    categories::vantel_settings,   categories::store_address,        categories::product_settings,
    categories::machine_root_settings};

// Paths and value names of the store's layout.
namespace names {
inline constexpr char16_t store_block_list[] = u"\\company\\sites";  // one block per stored store
inline constexpr char16_t product_section[] = u"tessary";              // a block's member for the product
inline constexpr char16_t claim_flag[] = u"useForAppConfig";            // there: the store claims the app settings
inline constexpr char16_t module_values[] = u"configManager";           // the path of the module's own values
inline constexpr char16_t polling_interval[] = u"pollingInterval";
inline constexpr char16_t override_polling_interval[] = u"overridePollingInterval";
inline constexpr char16_t last_sync[] = u"zrnConfigLastSync";
// The periodic schedule beside the last sync: the spread drawn at the last success (in
// ten-thousandths of the interval), the consecutive periodic synchronisations that reached
// no store, and the earliest next periodic attempt (UTC, the last sync's form).
inline constexpr char16_t sync_spread[] = u"zrnConfigSyncSpread";
inline constexpr char16_t failed_syncs[] = u"zrnConfigFailedSyncs";
inline constexpr char16_t next_attempt[] = u"zrnConfigNextAttempt";
inline constexpr char16_t feature_flag[] = u"configManagerEnabled";  // gates discovery, bootstrap and sync
}  // namespace names

class ZRN_API SettingsInterface {
 public:
  // The process-wide object; never released.
  static SettingsInterface* GetSettingsSharedObject();

  int InitSettingsOrder(unsigned int order);

  int GetFeatureFlag(wide_string name, bool* enabled);
  int GetFeatureFlagWithoutLD(wide_string name, bool* enabled);

  int GetString(unsigned int selector, wide_string path, wide_string name, wide_string* value);
  int SetString(unsigned int scope, unsigned int selector, wide_string path, wide_string name, wide_string value);
  int GetNumeric(unsigned int selector, wide_string path, wide_string name, int* value);
  int SetNumeric(unsigned int scope, unsigned int selector, wide_string path, wide_string name, int value);
  int RemoveNumeric(unsigned int scope, unsigned int selector, wide_string path, wide_string name);

  int GetSubPathCount(unsigned int selector, wide_string list_path, int* count);
  int GetSubPath(unsigned int selector, wide_string list_path, int index, wide_string* name);
  int GetBoolean(unsigned int selector, wide_string path, wide_string name, bool* value, unsigned int source);

  int AddBlockToList(unsigned int selector, unsigned int scope, wide_string list_path, wide_string block_name,
                     unsigned int replace, wide_string json_text);
  int SetSignature(unsigned int selector, wide_string block_name, wide_string signature);
  int RemoveBlocks(unsigned int selector, wide_string store_url);

  int GetPathMapping(unsigned int selector, int category, wide_string* path);
  int SetPathMapping(unsigned int selector, int category, wide_string path);
  int ResetPathMapping(unsigned int selector);

  int GetPublicKey(unsigned int selector, wide_string* key);
  int SetPublicKey(unsigned int selector, wide_string key);

  // For the client's tools: inspecting and editing the store. Same codes and threading as
  // the operations above; outputs written only on success.

  // One stored block: its list, name, JSON document and signature (when it has one).
  struct BlockRecord {
    wide_string list_path;
    wide_string name;
    wide_string json_text;
    bool has_signature = false;
    wide_string signature;
  };

  // Every block of every list, ordered by list path and then by name.
  int ListBlocks(std::vector<BlockRecord>* blocks);
  // One block; not found when the list holds no block of that name.
  int GetBlock(wide_string list_path, wide_string block_name, BlockRecord* block);
  // Every path mapping, ordered by category.
  int ListPathMappings(std::vector<std::pair<int, wide_string>>* mappings);
  // Sets the feature flag that GetFeatureFlag and GetFeatureFlagWithoutLD read.
  int SetFeatureFlag(wide_string name, bool enabled);
  // The file the store uses (UTF-8 path); success even before the file is opened.
  int GetStorePath(std::string* path);
  // From now on this process only reads: the store opens for reading only, creates nothing
  // and refuses every write. The result of opening it.
  int OpenForReading();

  struct implementation;

 private:
  SettingsInterface();
  ~SettingsInterface();
  SettingsInterface(const SettingsInterface&) = delete;
  SettingsInterface& operator=(const SettingsInterface&) = delete;

  implementation* impl_;
};

}  // namespace Settings
