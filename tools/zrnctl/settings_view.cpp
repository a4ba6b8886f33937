/*
 * Wraps the process-wide settings store object in a view that opens it, turns its result codes
 * into exceptions or empty values, and converts its wide text to UTF-8. Both open() and
 * open_existing() end in open_store(), which must succeed before a view exists, so the reading
 * methods can assume an opened store. Failures to open throw with a message naming the file, while
 * most failed reads give an empty result, so one bad entry does not hide the rest. The view keeps
 * only a pointer to the shared object, so copies of a view all work on the same store.
 */
#include "tools/zrnctl/settings_view.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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
  // Catching the decoding failure lets stores() still list such a block, by name and with an empty
  // URL, instead of failing as a whole.
  try {
    return ZRNConfigManager::store_url_of_block(block_name);
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

std::string settings_view::path() {
  std::string path;
  // Asks only for the location and does not go through open_store(), so it also answers when there
  // is no store yet. A failed call gives an empty string, which the callers here test for.
  return Settings::SettingsInterface::GetSettingsSharedObject()->GetStorePath(&path) == 0 ? path : std::string();
}

std::string settings_view::write_problem() {
  const std::string file = path();
  if (file.empty()) return {};
  // The file itself when it exists, else the nearest folder above it that exists: the store
  // writes its journal beside the file, so that folder must be writable too.
  std::vector<std::string> checked;
  struct stat status {};
  // A file that does not exist yet is left out, since access() would report it as missing when
  // only its folder matters.
  if (::stat(file.c_str(), &status) == 0) checked.push_back(file);
  std::string folder = file.substr(0, file.rfind('/') == std::string::npos ? 0 : file.rfind('/'));
  while (!folder.empty() && ::stat(folder.c_str(), &status) != 0) folder = folder.substr(0, folder.rfind('/'));
  // An empty folder means the root for an absolute path and the current directory for a relative
  // one: "/store.db" gives "/", "store.db" gives ".".
  checked.push_back(folder.empty() ? (file.front() == '/' ? "/" : ".") : folder);
  for (const std::string& at : checked) {
    // The file is tested before its folder and the first obstacle is the one reported.
    if (::access(at.c_str(), W_OK) == 0) continue;
    const std::string what = at == file ? "the settings store " + file : "its folder " + at;
    if (errno == EROFS) return what + " is on a read-only file system";
    if (errno == EACCES || errno == EPERM) return what + " is not writable by this user (permission denied)";
    return what + " cannot be written: " + std::strerror(errno);
  }
  return {};
}

settings_view settings_view::open() { return open_store(false); }

// Rejects a folder first, then opens the store in the requested mode and maps the result to a
// message. The specific codes are tested before the general failure, which would otherwise swallow
// them.
settings_view settings_view::open_store(bool for_reading) {
  namespace store_codes = hlv::settings_store::codes;
  const std::string file = path();
  const std::string where = "the settings store " + file;
  struct stat status {};
  // An empty path or a missing file passes this test and is left to the open call below, which
  // creates the file when opening for writing.
  if (!file.empty() && ::stat(file.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
    throw command_failure(unavailable_status, where + " is a folder; name a database file with --settings-store or "
                                                      "HLV_SETTINGS_STORE");
  settings_view view(Settings::SettingsInterface::GetSettingsSharedObject());
  // Opening the store here, before the module does, turns a bad file into a message that
  // names it instead of a "feature disabled" from the module.
  const int opened = for_reading ? view.store_->OpenForReading()
                                 : view.store_->InitSettingsOrder(Settings::user_settings_first);
  if (opened == store_codes::not_a_database)
    throw command_failure(unavailable_status, where + " is not a settings database (another program's file?); "
                                                      "name another file with --settings-store or move this one away");
  if (opened == store_codes::newer_schema)
    throw command_failure(unavailable_status, where + " was written by a newer version; use that version's tools");
  if (opened != store_codes::success) {
    // The general code says nothing about the cause, so the file and folder permissions are
    // examined to add one when it can be found.
    const std::string problem = write_problem();
    throw command_failure(unavailable_status, "cannot open " + where + (problem.empty() ? "" : ": " + problem) +
                                                  "; check its folder and permissions, or name another file with "
                                                  "--settings-store");
  }
  return view;
}

std::optional<settings_view> settings_view::open_existing() {
  const std::string file = path();
  struct stat status {};
  // Any failure of stat() counts as "no store", not just a missing file. A folder gets past this
  // test and is refused in open_store().
  if (file.empty() || ::stat(file.c_str(), &status) != 0) return std::nullopt;
  return open_store(true);
}

std::string settings_view::database_path() const {
  std::string path;
  // This text is meant for display, hence the placeholder; path() returns an empty string for the
  // same failure so that callers can test it.
  return store_->GetStorePath(&path) == 0 ? path : std::string("(unknown)");
}

std::vector<stored_store> settings_view::stores() const {
  std::vector<stored_store> result;
  int count = 0;
  // A failed count gives an empty list, which callers cannot tell from a store without blocks.
  if (store_->GetSubPathCount(selectors::blocks, names::store_block_list, &count) != 0) return result;
  for (int index = 0; index < count; ++index) {
    ZRNConfigManager::wide_string name;
    // An entry that cannot be read is skipped, so the result may be shorter than the count and its
    // positions need not match the store's indexes.
    if (store_->GetSubPath(selectors::blocks, names::store_block_list, index, &name) != 0) continue;
    stored_store entry;
    entry.block_name = to_utf8(name);
    entry.url = store_url_of(entry.block_name);
    bool claims = false;
    // The claim is looked up under the wide name as it was read. If the lookup fails, the entry
    // keeps its default of not claiming.
    if (store_->GetBoolean(selectors::blocks, ZRNConfigManager::store_product_path(name), names::claim_flag, &claims,
                           Settings::block_document) == 0)
      entry.claims_app_settings = claims;
    result.push_back(std::move(entry));
  }
  return result;
}

std::vector<path_mapping> settings_view::path_mappings() const {
  std::vector<path_mapping> result;
  // Yields one entry for each category, mapped or not. The call's result is ignored on purpose of
  // the empty path: a failed lookup that leaves the text untouched looks like an unmapped
  // category.
  for (int category : Settings::all_categories) {
    ZRNConfigManager::wide_string path;
    store_->GetPathMapping(selectors::managed, category, &path);
    result.push_back({category, to_utf8(path)});
  }
  return result;
}

bool settings_view::has_public_key() const {
  ZRNConfigManager::wide_string key;
  // A successful read of an empty key still counts as no key.
  return store_->GetPublicKey(selectors::managed, &key) == 0 && !key.empty();
}

std::optional<bool> settings_view::module_feature_flag() const {
  bool enabled = false;
  // Keeps "could not be read" apart from a stored false, which the commands print differently.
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
  // The signature text is used only when the record says it has one; otherwise the result is
  // empty.
  return {to_utf8(record.json_text), record.has_signature ? to_utf8(record.signature) : std::string()};
}

int settings_view::set_feature_flag(const std::string& name, bool enabled) const {
  // The name is not checked here: the command line's validator does that, and another caller would
  // have to do it itself.
  return store_->SetFeatureFlag(to_wide(name), enabled);
}

}  // namespace zrnctl
