// The test-facing control functions of the double.
#include <algorithm>

#include "platform/settings_store/store_layout.h"
#include "src/util/store_blocks.h"
#include "tests/support/settings_double/double_state.h"

namespace hlv::settings_double {

double_state& state() {
  static double_state* s = new double_state;  // never destroyed: calls may come during exit
  return *s;
}

int double_state::take_fault(const std::string& operation) {
  auto found = faults.find(operation);
  if (found == faults.end()) return 0;
  int code = 0;
  auto& armed = found->second;
  for (auto& f : armed) {
    if (f.calls_to_go == 0) {
      if (code == 0) code = f.code;
    } else if (--f.calls_to_go == 0) {
      if (code == 0) code = f.code;
      f.calls_to_go = -1;  // spent
    }
  }
  armed.erase(std::remove_if(armed.begin(), armed.end(), [](const fault& f) { return f.calls_to_go < 0; }),
              armed.end());
  return code;
}

namespace {
using guard = std::lock_guard<std::mutex>;
using settings_store::canonical_path;
}  // namespace

void reset() {
  auto& s = state();
  guard g(s.lock);
  s.flags.clear();
  s.values.clear();
  s.lists.clear();
  s.mappings.clear();
  s.key.reset();
  s.read_only = false;
  s.calls.clear();
  s.faults.clear();
  s.hooks.clear();
}

void fail(const std::string& operation, int nth, int code) {
  auto& s = state();
  guard g(s.lock);
  s.faults[operation].push_back({nth < 0 ? 0 : nth, code});
}

void clear_faults() {
  auto& s = state();
  guard g(s.lock);
  s.faults.clear();
}

void before(const std::string& operation, std::function<void()> action) {
  auto& s = state();
  guard g(s.lock);
  if (action)
    s.hooks[operation] = std::move(action);
  else
    s.hooks.erase(operation);
}

std::vector<call> calls() {
  auto& s = state();
  guard g(s.lock);
  return s.calls;
}

std::vector<call> calls(const std::string& operation) {
  auto& s = state();
  guard g(s.lock);
  std::vector<call> of_operation;
  for (const auto& c : s.calls)
    if (c.operation == operation) of_operation.push_back(c);
  return of_operation;
}

int call_count(const std::string& operation) { return static_cast<int>(calls(operation).size()); }

void clear_calls() {
  auto& s = state();
  guard g(s.lock);
  s.calls.clear();
}

void set_feature_flag(const std::string& name, bool enabled) {
  auto& s = state();
  guard g(s.lock);
  s.flags[name] = enabled;
}

std::optional<bool> feature_flag(const std::string& name) {
  auto& s = state();
  guard g(s.lock);
  auto found = s.flags.find(name);
  if (found == s.flags.end()) return std::nullopt;
  return found->second;
}

void set_numeric(const std::string& path, const std::string& name, int value) {
  auto& s = state();
  guard g(s.lock);
  s.values[{canonical_path(path), name}] = value;
}

void set_string(const std::string& path, const std::string& name, const std::string& value) {
  auto& s = state();
  guard g(s.lock);
  s.values[{canonical_path(path), name}] = value;
}

std::optional<int> numeric(const std::string& path, const std::string& name) {
  auto& s = state();
  guard g(s.lock);
  auto found = s.values.find({canonical_path(path), name});
  if (found == s.values.end() || !std::holds_alternative<int>(found->second)) return std::nullopt;
  return std::get<int>(found->second);
}

std::optional<std::string> string_value(const std::string& path, const std::string& name) {
  auto& s = state();
  guard g(s.lock);
  auto found = s.values.find({canonical_path(path), name});
  if (found == s.values.end() || !std::holds_alternative<std::string>(found->second)) return std::nullopt;
  return std::get<std::string>(found->second);
}

void remove_value(const std::string& path, const std::string& name) {
  auto& s = state();
  guard g(s.lock);
  s.values.erase({canonical_path(path), name});
}

void put_block(const std::string& list_path, const std::string& name, const std::string& json_text) {
  auto& s = state();
  guard g(s.lock);
  s.lists[canonical_path(list_path)][name] = block_entry{json_text, std::nullopt};
}

std::optional<std::string> block(const std::string& list_path, const std::string& name) {
  auto& s = state();
  guard g(s.lock);
  auto list = s.lists.find(canonical_path(list_path));
  if (list == s.lists.end()) return std::nullopt;
  auto found = list->second.find(name);
  if (found == list->second.end()) return std::nullopt;
  return found->second.json_text;
}

std::vector<std::string> block_names(const std::string& list_path) {
  auto& s = state();
  guard g(s.lock);
  std::vector<std::string> names;
  auto list = s.lists.find(canonical_path(list_path));
  if (list != s.lists.end())
    for (const auto& entry : list->second) names.push_back(entry.first);
  return names;
}

void set_signature(const std::string& name, const std::string& signature) {
  auto& s = state();
  guard g(s.lock);
  for (auto& list : s.lists) {
    auto found = list.second.find(name);
    if (found != list.second.end()) found->second.signature = signature;
  }
}

std::optional<std::string> signature(const std::string& name) {
  auto& s = state();
  guard g(s.lock);
  for (const auto& list : s.lists) {
    auto found = list.second.find(name);
    if (found != list.second.end() && found->second.signature) return found->second.signature;
  }
  return std::nullopt;
}

void set_path_mapping(int category, const std::string& path) {
  auto& s = state();
  guard g(s.lock);
  s.mappings[category] = path;
}

std::optional<std::string> path_mapping(int category) {
  auto& s = state();
  guard g(s.lock);
  auto found = s.mappings.find(category);
  if (found == s.mappings.end()) return std::nullopt;
  return found->second;
}

void set_public_key(const std::string& key) {
  auto& s = state();
  guard g(s.lock);
  s.key = key;
}

std::optional<std::string> public_key() {
  auto& s = state();
  guard g(s.lock);
  return s.key;
}

std::string block_name_for(const std::string& store_url) { return ZRNConfigManager::saved_block_name(store_url); }

}  // namespace hlv::settings_double
