#include "platform/settings_store/store_layout.h"

#include <cpprest/json.h>

#include <algorithm>
#include <iterator>
#include <mutex>
#include <unordered_map>

#include "platform/settings_store/settings_store.h"
#include "src/outside/settings_interface.h"

namespace hlv::settings_store {

bool is_block_read_selector(unsigned selector) {
  return selector == Settings::selectors::blocks || selector == Settings::selectors::managed;
}

bool is_category(int category) {
  return std::find(std::begin(Settings::all_categories), std::end(Settings::all_categories), category) !=
         std::end(Settings::all_categories);
}

std::vector<std::string> path_parts(const std::string& path) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  while (start <= path.size()) {
    auto end = path.find('\\', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

static std::string join_path(std::vector<std::string>::const_iterator first,
                             std::vector<std::string>::const_iterator last) {
  std::string joined;
  for (; first != last; ++first) joined += "\\" + *first;
  return joined;
}

std::string canonical_path(const std::string& path) {
  auto parts = path_parts(path);
  return join_path(parts.begin(), parts.end());
}

bool is_valid_block_name(const std::string& name) {
  return !name.empty() && name.find('\\') == std::string::npos;
}

bool is_json_document(const std::string& text) {
  try {
    web::json::value::parse(text);
    return true;
  } catch (const web::json::json_exception&) {
    return false;
  }
}

// Follows the members from the document's root; the last one must be a JSON boolean.
static int parse_boolean_in_document(const std::string& document, const std::vector<std::string>& members,
                                     bool* value) {
  web::json::value node;
  try {
    node = web::json::value::parse(document);
  } catch (const web::json::json_exception&) {
    return codes::storage_failure;  // only a file edited by hand holds a block that is not JSON
  }
  for (const auto& member : members) {
    if (!node.is_object() || !node.has_field(member)) return codes::not_found;
    node = node.at(member);
  }
  if (!node.is_boolean()) return codes::wrong_type;
  *value = node.as_bool();
  return codes::success;
}

// A bootstrap reads the claim flag of every stored store, and parsing a document is nearly
// all of that cost; so each answer is remembered under the members asked and the document
// itself, never a digest of it, so that no other document can ever be answered for. Bounded
// in entries and in the bytes of the documents kept: forgotten all at once when full.
static int boolean_in_document(const std::string& document, const std::vector<std::string>& members, bool* value) {
  struct remembered {
    int code;
    bool value;
  };
  static std::mutex lock;
  static std::unordered_map<std::string, remembered> answers;
  static std::size_t remembered_bytes = 0;
  constexpr std::size_t remembered_at_most = 16384;
  constexpr std::size_t remembered_bytes_at_most = 8 * 1024 * 1024;
  // Each member with its length first, so that no two lists of members read alike.
  std::string key;
  for (const auto& member : members) key.append(std::to_string(member.size())).append(1, ':').append(member);
  key.append(1, '\\').append(document);
  {
    std::lock_guard<std::mutex> guard(lock);
    auto found = answers.find(key);
    if (found != answers.end()) {
      if (found->second.code == codes::success) *value = found->second.value;
      return found->second.code;
    }
  }
  bool parsed = false;
  const int code = parse_boolean_in_document(document, members, &parsed);
  if (code == codes::success) *value = parsed;
  if (key.size() > remembered_bytes_at_most) return code;
  std::lock_guard<std::mutex> guard(lock);
  if (answers.size() >= remembered_at_most || remembered_bytes + key.size() > remembered_bytes_at_most) {
    answers.clear();
    remembered_bytes = 0;
  }
  const std::size_t size = key.size();
  if (answers.emplace(std::move(key), remembered{code, parsed}).second) remembered_bytes += size;
  return code;
}

int read_block_boolean(const std::string& path, const std::string& value_name, const block_loader& load,
                       bool* value) {
  if (value_name.empty()) return codes::bad_argument;
  auto parts = path_parts(path);
  for (std::size_t name_at = 1; name_at < parts.size(); ++name_at) {
    std::string document;
    int code = load(join_path(parts.begin(), parts.begin() + name_at), parts[name_at], &document);
    if (code == codes::not_found) continue;
    if (code != codes::success) return code;
    std::vector<std::string> members(parts.begin() + name_at + 1, parts.end());
    members.push_back(value_name);
    return boolean_in_document(document, members, value);
  }
  return codes::not_found;
}

}  // namespace hlv::settings_store
