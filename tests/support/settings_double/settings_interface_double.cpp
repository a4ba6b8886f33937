// Settings::SettingsInterface kept in memory, for tests. Each operation records itself,
// takes an armed fault if one is due, and otherwise applies the real store's rules.
#include <exception>
#include <utility>

#include "platform/settings_store/store_layout.h"
#include "src/outside/settings_interface.h"
#include "src/util/store_blocks.h"
#include "src/util/text_conversions.h"
#include "tests/support/settings_double/double_state.h"

namespace Settings {

struct SettingsInterface::implementation {};

namespace {

namespace codes = hlv::settings_store::codes;
using hlv::settings_double::block_entry;
using hlv::settings_double::double_state;
using hlv::settings_store::canonical_path;
using ZRNConfigManager::to_utf8;
using ZRNConfigManager::to_wide;

std::string text(const wide_string& value) {
  try {
    return to_utf8(value);
  } catch (const std::exception&) {
    return "<not UTF-16>";
  }
}
std::string text(unsigned value) { return std::to_string(value); }
std::string text(int value) { return std::to_string(value); }
std::string text(bool value) { return value ? "true" : "false"; }

// Records the call and runs body under the lock unless a fault is due. A text that cannot
// be converted is the caller's bad argument, as in the real store.
template <typename Body>
int run(const char* operation, std::vector<std::string> arguments, Body body) {
  auto& s = hlv::settings_double::state();
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> g(s.lock);
    auto found = s.hooks.find(operation);
    if (found != s.hooks.end()) hook = found->second;
  }
  if (hook) hook();
  std::lock_guard<std::mutex> g(s.lock);
  int result = s.take_fault(operation);
  if (result == 0) {
    try {
      result = body(s);
    } catch (const std::exception&) {
      result = codes::bad_argument;
    }
  }
  s.calls.push_back({operation, std::move(arguments), result});
  return result;
}

bool is_module_write(unsigned scope, unsigned selector) {
  return scope == scopes::user && selector == selectors::module_values;
}

// A write past its argument checks, in the order the real store makes them: refused once the
// store is open for reading only.
template <typename Write>
int write(double_state& s, Write apply) {
  return s.read_only ? codes::read_only : apply();
}

block_entry* find_block(double_state& s, const std::string& list_path, const std::string& name) {
  auto list = s.lists.find(canonical_path(list_path));
  if (list == s.lists.end()) return nullptr;
  auto found = list->second.find(name);
  return found == list->second.end() ? nullptr : &found->second;
}

template <typename T>
int read_value(double_state& s, const wide_string& path, const wide_string& name, T* out) {
  auto found = s.values.find({canonical_path(to_utf8(path)), to_utf8(name)});
  if (found == s.values.end()) return codes::not_found;
  if (!std::holds_alternative<T>(found->second)) return codes::wrong_type;
  *out = std::get<T>(found->second);
  return codes::success;
}

int write_value(double_state& s, const wide_string& path, const wide_string& name,
                std::variant<int, std::string> value) {
  auto key_path = canonical_path(to_utf8(path));
  auto key_name = to_utf8(name);
  if (key_path.empty() || key_name.empty()) return codes::bad_argument;
  auto found = s.values.find({key_path, key_name});
  if (found != s.values.end() && found->second == value) return codes::success;  // nothing to change
  return write(s, [&] {
    s.values[{key_path, key_name}] = std::move(value);
    return codes::success;
  });
}

SettingsInterface::BlockRecord record_of(const std::string& list_path, const std::string& name,
                                         const block_entry& entry) {
  SettingsInterface::BlockRecord record;
  record.list_path = to_wide(list_path);
  record.name = to_wide(name);
  record.json_text = to_wide(entry.json_text);
  record.has_signature = entry.signature.has_value();
  if (entry.signature) record.signature = to_wide(*entry.signature);
  return record;
}

}  // namespace

SettingsInterface::SettingsInterface() : impl_(nullptr) {}
SettingsInterface::~SettingsInterface() = default;

SettingsInterface* SettingsInterface::GetSettingsSharedObject() {
  static auto* shared = new SettingsInterface;
  return shared;
}

int SettingsInterface::InitSettingsOrder(unsigned int order) {
  return run("InitSettingsOrder", {text(order)},
             [&](double_state&) { return order == user_settings_first ? codes::success : codes::bad_argument; });
}

static int read_flag(double_state& s, const wide_string& name, bool* enabled) {
  if (!enabled) return codes::bad_argument;
  auto found = s.flags.find(to_utf8(name));
  if (found == s.flags.end()) return codes::not_found;
  *enabled = found->second;
  return codes::success;
}

int SettingsInterface::GetFeatureFlag(wide_string name, bool* enabled) {
  return run("GetFeatureFlag", {text(name)}, [&](double_state& s) { return read_flag(s, name, enabled); });
}

int SettingsInterface::GetFeatureFlagWithoutLD(wide_string name, bool* enabled) {
  return run("GetFeatureFlagWithoutLD", {text(name)}, [&](double_state& s) { return read_flag(s, name, enabled); });
}

int SettingsInterface::SetFeatureFlag(wide_string name, bool enabled) {
  return run("SetFeatureFlag", {text(name), text(enabled)}, [&](double_state& s) {
    auto key = to_utf8(name);
    if (key.empty()) return codes::bad_argument;
    return write(s, [&] {
      s.flags[key] = enabled;
      return codes::success;
    });
  });
}

int SettingsInterface::GetString(unsigned int selector, wide_string path, wide_string name, wide_string* value) {
  return run("GetString", {text(selector), text(path), text(name)}, [&](double_state& s) {
    if (selector != selectors::module_values || !value) return codes::bad_argument;
    std::string stored;
    int code = read_value(s, path, name, &stored);
    if (code == codes::success) *value = to_wide(stored);
    return code;
  });
}

int SettingsInterface::SetString(unsigned int scope, unsigned int selector, wide_string path, wide_string name,
                                 wide_string value) {
  return run("SetString", {text(scope), text(selector), text(path), text(name), text(value)}, [&](double_state& s) {
    if (!is_module_write(scope, selector)) return codes::bad_argument;
    return write_value(s, path, name, to_utf8(value));
  });
}

int SettingsInterface::GetNumeric(unsigned int selector, wide_string path, wide_string name, int* value) {
  return run("GetNumeric", {text(selector), text(path), text(name)}, [&](double_state& s) {
    if (selector != selectors::module_values || !value) return codes::bad_argument;
    return read_value(s, path, name, value);
  });
}

int SettingsInterface::SetNumeric(unsigned int scope, unsigned int selector, wide_string path, wide_string name,
                                  int value) {
  return run("SetNumeric", {text(scope), text(selector), text(path), text(name), text(value)}, [&](double_state& s) {
    if (!is_module_write(scope, selector)) return codes::bad_argument;
    return write_value(s, path, name, value);
  });
}

int SettingsInterface::RemoveNumeric(unsigned int scope, unsigned int selector, wide_string path, wide_string name) {
  return run("RemoveNumeric", {text(scope), text(selector), text(path), text(name)}, [&](double_state& s) {
    if (!is_module_write(scope, selector)) return codes::bad_argument;
    auto found = s.values.find({canonical_path(to_utf8(path)), to_utf8(name)});
    return write(s, [&] {
      if (found == s.values.end()) return codes::not_found;
      if (!std::holds_alternative<int>(found->second)) return codes::wrong_type;
      s.values.erase(found);
      return codes::success;
    });
  });
}

int SettingsInterface::GetSubPathCount(unsigned int selector, wide_string list_path, int* count) {
  return run("GetSubPathCount", {text(selector), text(list_path)}, [&](double_state& s) {
    if (!hlv::settings_store::is_block_read_selector(selector) || !count) return codes::bad_argument;
    auto list = s.lists.find(canonical_path(to_utf8(list_path)));
    *count = list == s.lists.end() ? 0 : static_cast<int>(list->second.size());
    return codes::success;
  });
}

int SettingsInterface::GetSubPath(unsigned int selector, wide_string list_path, int index, wide_string* name) {
  return run("GetSubPath", {text(selector), text(list_path), text(index)}, [&](double_state& s) {
    if (!hlv::settings_store::is_block_read_selector(selector) || !name || index < 0) return codes::bad_argument;
    auto list = s.lists.find(canonical_path(to_utf8(list_path)));
    if (list == s.lists.end() || static_cast<std::size_t>(index) >= list->second.size()) return codes::not_found;
    *name = to_wide(std::next(list->second.begin(), index)->first);
    return codes::success;
  });
}

int SettingsInterface::GetBoolean(unsigned int selector, wide_string path, wide_string name, bool* value,
                                  unsigned int source) {
  return run("GetBoolean", {text(selector), text(path), text(name), text(source)}, [&](double_state& s) {
    if (!hlv::settings_store::is_block_read_selector(selector) || source != block_document || !value)
      return codes::bad_argument;
    auto load = [&](const std::string& list_path, const std::string& block_name, std::string* document) {
      auto* entry = find_block(s, list_path, block_name);
      if (!entry) return codes::not_found;
      *document = entry->json_text;
      return codes::success;
    };
    return hlv::settings_store::read_block_boolean(to_utf8(path), to_utf8(name), load, value);
  });
}

int SettingsInterface::AddBlockToList(unsigned int selector, unsigned int scope, wide_string list_path,
                                      wide_string block_name, unsigned int replace, wide_string json_text) {
  return run("AddBlockToList",
             {text(selector), text(scope), text(list_path), text(block_name), text(replace), text(json_text)},
             [&](double_state& s) {
               auto list = canonical_path(to_utf8(list_path));
               auto name = to_utf8(block_name);
               auto json = to_utf8(json_text);
               if (selector != selectors::managed || scope != scopes::block_list ||
                   (replace != replace_block && replace != keep_block) || list.empty() ||
                   !hlv::settings_store::is_valid_block_name(name) || !hlv::settings_store::is_json_document(json))
                 return codes::bad_argument;
               return write(s, [&] {
                 auto& blocks = s.lists[list];
                 if (replace == keep_block && blocks.count(name)) return codes::already_exists;
                 blocks[name] = block_entry{json, std::nullopt};
                 return codes::success;
               });
             });
}

int SettingsInterface::SetSignature(unsigned int selector, wide_string block_name, wide_string signature) {
  return run("SetSignature", {text(selector), text(block_name), text(signature)}, [&](double_state& s) {
    if (selector != selectors::managed) return codes::bad_argument;
    auto name = to_utf8(block_name);
    auto sig = to_utf8(signature);
    return write(s, [&] {
      int code = codes::not_found;
      for (auto& list : s.lists) {
        auto found = list.second.find(name);
        if (found == list.second.end()) continue;
        found->second.signature = sig;
        code = codes::success;
      }
      return code;
    });
  });
}

int SettingsInterface::RemoveBlocks(unsigned int selector, wide_string store_url) {
  return run("RemoveBlocks", {text(selector), text(store_url)}, [&](double_state& s) {
    if (selector != selectors::managed) return codes::bad_argument;
    auto name = ZRNConfigManager::saved_block_name(to_utf8(store_url));
    return write(s, [&] {
      int code = codes::not_found;
      for (auto list = s.lists.begin(); list != s.lists.end();) {
        if (list->second.erase(name)) code = codes::success;
        list = list->second.empty() ? s.lists.erase(list) : std::next(list);
      }
      return code;
    });
  });
}

int SettingsInterface::GetPathMapping(unsigned int selector, int category, wide_string* path) {
  return run("GetPathMapping", {text(selector), text(category)}, [&](double_state& s) {
    if (selector != selectors::managed || !hlv::settings_store::is_category(category) || !path)
      return codes::bad_argument;
    auto found = s.mappings.find(category);
    if (found == s.mappings.end()) return codes::not_found;
    *path = to_wide(found->second);
    return codes::success;
  });
}

int SettingsInterface::SetPathMapping(unsigned int selector, int category, wide_string path) {
  return run("SetPathMapping", {text(selector), text(category), text(path)}, [&](double_state& s) {
    if (selector != selectors::managed || !hlv::settings_store::is_category(category)) return codes::bad_argument;
    auto text = to_utf8(path);
    return write(s, [&] {
      s.mappings[category] = text;
      return codes::success;
    });
  });
}

int SettingsInterface::ResetPathMapping(unsigned int selector) {
  return run("ResetPathMapping", {text(selector)}, [&](double_state& s) {
    if (selector != selectors::managed) return codes::bad_argument;
    return write(s, [&] {
      s.mappings.clear();
      return codes::success;
    });
  });
}

int SettingsInterface::GetPublicKey(unsigned int selector, wide_string* key) {
  return run("GetPublicKey", {text(selector)}, [&](double_state& s) {
    if (selector != selectors::managed || !key) return codes::bad_argument;
    if (!s.key) return codes::not_found;
    *key = to_wide(*s.key);
    return codes::success;
  });
}

int SettingsInterface::SetPublicKey(unsigned int selector, wide_string key) {
  return run("SetPublicKey", {text(selector), text(key)}, [&](double_state& s) {
    if (selector != selectors::managed) return codes::bad_argument;
    auto text = to_utf8(key);
    return write(s, [&] {
      s.key = text;
      return codes::success;
    });
  });
}

int SettingsInterface::ListBlocks(std::vector<BlockRecord>* blocks) {
  return run("ListBlocks", {}, [&](double_state& s) {
    if (!blocks) return codes::bad_argument;
    std::vector<BlockRecord> records;
    for (const auto& list : s.lists)
      for (const auto& entry : list.second) records.push_back(record_of(list.first, entry.first, entry.second));
    *blocks = std::move(records);
    return codes::success;
  });
}

int SettingsInterface::GetBlock(wide_string list_path, wide_string block_name, BlockRecord* block) {
  return run("GetBlock", {text(list_path), text(block_name)}, [&](double_state& s) {
    if (!block) return codes::bad_argument;
    auto list = canonical_path(to_utf8(list_path));
    auto name = to_utf8(block_name);
    auto* entry = find_block(s, list, name);
    if (!entry) return codes::not_found;
    *block = record_of(list, name, *entry);
    return codes::success;
  });
}

int SettingsInterface::ListPathMappings(std::vector<std::pair<int, wide_string>>* mappings) {
  return run("ListPathMappings", {}, [&](double_state& s) {
    if (!mappings) return codes::bad_argument;
    std::vector<std::pair<int, wide_string>> listed;
    for (const auto& mapping : s.mappings) listed.emplace_back(mapping.first, to_wide(mapping.second));
    *mappings = std::move(listed);
    return codes::success;
  });
}

// The double keeps no file, so opening it for reading always succeeds; from then on it refuses
// every write as the real store does (reset() ends that).
int SettingsInterface::OpenForReading() {
  return run("OpenForReading", {}, [](double_state& s) {
    s.read_only = true;
    return codes::success;
  });
}

int SettingsInterface::GetStorePath(std::string* path) {
  return run("GetStorePath", {}, [&](double_state&) {
    if (!path) return codes::bad_argument;
    *path = "(in memory)";
    return codes::success;
  });
}

}  // namespace Settings
