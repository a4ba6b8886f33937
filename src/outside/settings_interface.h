// The client's settings store, as the module sees it: a separate shared library with one
// process-wide object. Our stand-in (platform/settings_store) keeps it in SQLite; a test
// double (tests/support/settings_double) links in its place.
//
// Every operation returns 0 on success and a non-zero code otherwise; outputs are written
// only on success unless an operation says otherwise. All operations are safe to call from
// several threads at once.
//
// Selectors (the first unsigned argument): 0 reads the configuration blocks, 2 reads the
// module's own values, 3 addresses blocks, signatures, path mappings and the public key;
// writes of the module's own values pass the pair (4, 2). See the implementation's header
// for what each number means in the stand-in.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "zrn/export.h"
#include "zrn/wide_text.h"

namespace Settings {

using ZRNConfigManager::wide_string;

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

  struct implementation;

 private:
  SettingsInterface();
  ~SettingsInterface();
  SettingsInterface(const SettingsInterface&) = delete;
  SettingsInterface& operator=(const SettingsInterface&) = delete;

  implementation* impl_;
};

}  // namespace Settings
