// Settings::SettingsInterface over an SQLite database (see settings_store.h for the rules).
#include <climits>
#include <mutex>
#include <optional>
#include <string>
#include <vector>
#include <stdexcept>

#include "platform/settings_store/settings_store.h"
#include "platform/settings_store/sqlite_database.h"
#include "platform/settings_store/store_implementation.h"
#include "platform/settings_store/store_layout.h"
#include "platform/settings_store/store_location.h"
#include "src/outside/settings_interface.h"
#include "src/util/store_blocks.h"
#include "src/util/text_conversions.h"

namespace Settings {

namespace codes = hlv::settings_store::codes;
using hlv::settings_store::canonical_path;
using hlv::settings_store::sqlite_database;
using hlv::settings_store::statement_use;
using ZRNConfigManager::to_utf8;
using ZRNConfigManager::to_wide;

namespace {

// The one pair of scope and selector that SetString, SetNumeric and RemoveNumeric accept; they
// answer bad_argument to other pairs before touching a value.
bool is_module_write(unsigned scope, unsigned selector) {
  return scope == scopes::user && selector == selectors::module_values;
}

constexpr const char* read_flag_sql = "SELECT enabled FROM feature_flags WHERE name = ?";
constexpr const char* read_value_sql = "SELECT value FROM module_values WHERE path = ? AND name = ?";
// GetBoolean takes the document as column 0, so the column order matters. AddBlockToList runs the
// same query just to learn whether the block exists.
constexpr const char* read_block_sql = "SELECT document, signature FROM blocks WHERE list_path = ? AND name = ?";

// Serves both flag getters. A missing flag gives the code of first_row and leaves *enabled as it
// was, so a caller has to look at the code before the flag.
int read_flag(sqlite_database& db, const wide_string& name, bool* enabled) {
  if (!enabled) return codes::bad_argument;
  auto key = to_utf8(name);
  return db.with_statement(read_flag_sql, [&](statement_use& use) {
    int code = use.bind(key).first_row();
    if (code == codes::success) *enabled = use.number(0) != 0;
    return code;
  });
}

// Reads one module value of the SQLite type wanted (SQLITE_INTEGER or SQLITE_TEXT).
template <typename Take>
int read_value(sqlite_database& db, const wide_string& path, const wide_string& name, int wanted, Take take) {
  // The path is brought to its canonical form here as in write_value; without the same step on
  // both sides a stored value would not be found again.
  auto key_path = canonical_path(to_utf8(path));
  auto key_name = to_utf8(name);
  return db.with_statement(read_value_sql, [&](statement_use& use) {
    int code = use.bind(key_path).bind(key_name).first_row();
    if (code != codes::success) return code;
    // SQLite converts between types on request, so the text "5" could be read as the number 5.
    // Comparing the stored type first turns that into wrong_type. The check comes before `take`,
    // because reading a column can itself convert it.
    if (use.type(0) != wanted) return codes::wrong_type;
    return take(use);
  });
}

// The type is compared before the content, so the text "5" and the number 5 count as different and
// the write that changes the type still happens.
bool holds(statement_use& row, const std::string& text) { return row.type(0) == SQLITE_TEXT && row.text(0) == text; }
bool holds(statement_use& row, long long number) { return row.type(0) == SQLITE_INTEGER && row.number(0) == number; }

// Whether the value is stored already, of the same type: writing it again would change
// nothing, so it is not written. A bootstrap or a synchronisation writes the same polling
// interval and last-sync time once for every store, and a read costs a tenth of a write.
template <typename Value>
bool stored_already(sqlite_database& db, const std::string& path, const std::string& name, const Value& value) {
  // The callback folds its outcome into success or not_found. A read that fails therefore counts
  // as not stored: the write goes ahead and reports its own code. The columns are looked at only
  // once a row was found.
  return db.with_statement(read_value_sql, [&](statement_use& use) {
           const bool same = use.bind(path).bind(name).first_row() == codes::success && holds(use, value);
           return same ? codes::success : codes::not_found;
         }) == codes::success;
}

// Shared by SetString and SetNumeric; Value is a UTF-8 string or a long long and selects the
// matching holds. An empty path or name is refused, and an unchanged value returns success without
// starting a write.
template <typename Value>
int write_value(sqlite_database& db, const wide_string& path, const wide_string& name, const Value& value) {
  auto key_path = canonical_path(to_utf8(path));
  auto key_name = to_utf8(name);
  if (key_path.empty() || key_name.empty()) return codes::bad_argument;
  if (stored_already(db, key_path, key_name, value)) return codes::success;
  return db.write([&] {
    // OR REPLACE removes a row that clashes on a unique key before inserting, so a value may
    // change from number to text without a separate delete.
    return db.with_statement("INSERT OR REPLACE INTO module_values(path, name, value) VALUES(?, ?, ?)",
                             [&](statement_use& use) { return use.bind(key_path).bind(key_name).bind(value).run(); });
  });
}

// Expects list_path, name, document and signature in this order from first_column on: with 0 it
// reads columns 0 to 3. A query that feeds it must select them so. A NULL signature clears
// has_signature, while an empty text counts as a signature.
SettingsInterface::BlockRecord record_of(statement_use& row, int first_column) {
  SettingsInterface::BlockRecord record;
  record.list_path = to_wide(row.text(first_column));
  record.name = to_wide(row.text(first_column + 1));
  record.json_text = to_wide(row.text(first_column + 2));
  record.has_signature = row.type(first_column + 3) != SQLITE_NULL;
  if (record.has_signature) record.signature = to_wide(row.text(first_column + 3));
  return record;
}

}  // namespace

// impl_ is an owning raw pointer, created here and deleted in the destructor.
SettingsInterface::SettingsInterface() : impl_(new implementation) {}
SettingsInterface::~SettingsInterface() { delete impl_; }

SettingsInterface* SettingsInterface::GetSettingsSharedObject() {
  static auto* shared = new SettingsInterface;  // never destroyed: callers may use it during exit
  // The connection ends at exit (or when this library is unloaded), so that the last process
  // out leaves the file whole and with no journal beside it. A call after that opens it again.
  static struct release_at_exit {
    // `shared` is a plain pointer to an object that is not destroyed, so it can still be used
    // while other statics are being torn down.
    ~release_at_exit() { shared->impl_->release(); }
  } releaser;
  return shared;
}

// Switches this object to read-only access. A connection open in another mode is dropped so that
// the next use opens one in the new mode; one that is read-only already is kept.
int SettingsInterface::OpenForReading() {
  {
    // The scope releases the lock before with_database is called: it is a std::mutex, which one
    // thread must not take twice.
    std::lock_guard<std::mutex> guard(impl_->lock);
    impl_->access = sqlite_database::access::read_only;
    if (impl_->database && impl_->database->mode() != impl_->access) impl_->database.reset();
  }
  // The callback does nothing with the database; the call is made for its code, so that a store
  // that cannot be opened is reported now and not at the first read.
  return impl_->with_database([](sqlite_database&) { return codes::success; });
}

// The order is checked but not kept: user_settings_first is the one accepted value, and later
// reads do not depend on this call.
int SettingsInterface::InitSettingsOrder(unsigned int order) {
  return impl_->with_database([&](sqlite_database&) {
    return order == user_settings_first ? codes::success : codes::bad_argument;
  });
}

int SettingsInterface::GetFeatureFlag(wide_string name, bool* enabled) {
  return impl_->with_database([&](sqlite_database& db) { return read_flag(db, name, enabled); });
}

// Gives the same answer as GetFeatureFlag, since both read the same row through read_flag.
int SettingsInterface::GetFeatureFlagWithoutLD(wide_string name, bool* enabled) {
  return impl_->with_database([&](sqlite_database& db) { return read_flag(db, name, enabled); });
}

int SettingsInterface::SetFeatureFlag(wide_string name, bool enabled) {
  return impl_->with_database([&](sqlite_database& db) {
    auto key = to_utf8(name);
    // Checked before db.write, so a refused name starts no transaction. The flag is stored as 1 or
    // 0, and read_flag takes a number other than 0 as true.
    if (key.empty()) return codes::bad_argument;
    return db.write([&] {
      return db.with_statement("INSERT OR REPLACE INTO feature_flags(name, enabled) VALUES(?, ?)",
                               [&](statement_use& use) { return use.bind(key).bind(enabled ? 1LL : 0LL).run(); });
    });
  });
}

// Gives text values only: a number stored under the name yields wrong_type, not its digits. On
// failure *value keeps what it held.
int SettingsInterface::GetString(unsigned int selector, wide_string path, wide_string name, wide_string* value) {
  return impl_->with_database([&](sqlite_database& db) {
    if (selector != selectors::module_values || !value) return codes::bad_argument;
    return read_value(db, path, name, SQLITE_TEXT, [&](statement_use& use) {
      *value = to_wide(use.text(0));
      return codes::success;
    });
  });
}

int SettingsInterface::SetString(unsigned int scope, unsigned int selector, wide_string path, wide_string name,
                                 wide_string value) {
  return impl_->with_database([&](sqlite_database& db) {
    if (!is_module_write(scope, selector)) return codes::bad_argument;
    // Passing a std::string makes write_value store text. If the name held a number before, holds
    // sees another type and the value is written anew.
    return write_value(db, path, name, to_utf8(value));
  });
}

int SettingsInterface::GetNumeric(unsigned int selector, wide_string path, wide_string name, int* value) {
  return impl_->with_database([&](sqlite_database& db) {
    if (selector != selectors::module_values || !value) return codes::bad_argument;
    return read_value(db, path, name, SQLITE_INTEGER, [&](statement_use& use) {
      long long stored = use.number(0);
      // SQLite integers have 64 bits. A stored 3000000000 is beyond INT_MAX and gives wrong_type;
      // cast without this check it would typically come out as -1294967296.
      if (stored < INT_MIN || stored > INT_MAX) return codes::wrong_type;
      *value = static_cast<int>(stored);
      return codes::success;
    });
  });
}

int SettingsInterface::SetNumeric(unsigned int scope, unsigned int selector, wide_string path, wide_string name,
                                  int value) {
  return impl_->with_database([&](sqlite_database& db) {
    if (!is_module_write(scope, selector)) return codes::bad_argument;
    // Widened to the 64-bit integer that SQLite stores and that the numeric holds compares.
    return write_value(db, path, name, static_cast<long long>(value));
  });
}

// Removes a value only if it is a number. Text under the same name gives wrong_type and stays, and
// a missing value gives not_found.
int SettingsInterface::RemoveNumeric(unsigned int scope, unsigned int selector, wide_string path, wide_string name) {
  return impl_->with_database([&](sqlite_database& db) {
    if (!is_module_write(scope, selector)) return codes::bad_argument;
    auto key_path = canonical_path(to_utf8(path));
    auto key_name = to_utf8(name);
    return db.write([&] {
      // Reads within the same write as the DELETE, so that the type checked is that of the row
      // deleted. The callback has nothing to take: reaching it already means an integer was found.
      int code = read_value(db, path, name, SQLITE_INTEGER, [](statement_use&) { return codes::success; });
      if (code != codes::success) return code;
      return db.with_statement("DELETE FROM module_values WHERE path = ? AND name = ?",
                               [&](statement_use& use) { return use.bind(key_path).bind(key_name).run(); });
    });
  });
}

int SettingsInterface::GetSubPathCount(unsigned int selector, wide_string list_path, int* count) {
  return impl_->with_database([&](sqlite_database& db) {
    if (!hlv::settings_store::is_block_read_selector(selector) || !count) return codes::bad_argument;
    // block_names lends a pointer to a list that this function does not own, so the size is taken
    // inside the callback and the pointer is not kept.
    const std::vector<std::string>* names = nullptr;
    int code = impl_->block_names(db, canonical_path(to_utf8(list_path)), &names);
    if (code == codes::success) *count = static_cast<int>(names->size());
    return code;
  });
}

// Positions start at 0: with three names, 0 to 2 give a name, 3 gives not_found and -1 gives
// bad_argument. This call and GetSubPathCount are separate, so blocks added or removed in between
// may change what an index names.
int SettingsInterface::GetSubPath(unsigned int selector, wide_string list_path, int index, wide_string* name) {
  return impl_->with_database([&](sqlite_database& db) {
    if (!hlv::settings_store::is_block_read_selector(selector) || !name || index < 0) return codes::bad_argument;
    const std::vector<std::string>* names = nullptr;
    int code = impl_->block_names(db, canonical_path(to_utf8(list_path)), &names);
    if (code != codes::success) return code;
    // The cast relies on the check for a negative index above; -1 would otherwise become a huge
    // unsigned number.
    if (static_cast<std::size_t>(index) >= names->size()) return codes::not_found;
    *name = to_wide((*names)[static_cast<std::size_t>(index)]);
    return codes::success;
  });
}

int SettingsInterface::GetBoolean(unsigned int selector, wide_string path, wide_string name, bool* value,
                                  unsigned int source) {
  return impl_->with_database([&](sqlite_database& db) {
    if (!hlv::settings_store::is_block_read_selector(selector) || source != block_document || !value)
      return codes::bad_argument;
    // Handed to read_block_boolean, which works out from path and name which block to ask for. The
    // callback keeps SQL out of that function: it gets the document's text, or the code of a read
    // that found none.
    auto load = [&](const std::string& list, const std::string& block_name, std::string* document) {
      return db.with_statement(read_block_sql, [&](statement_use& use) {
        int code = use.bind(list).bind(block_name).first_row();
        if (code == codes::success) *document = use.text(0);
        return code;
      });
    };
    return hlv::settings_store::read_block_boolean(to_utf8(path), to_utf8(name), load, value);
  });
}

// Arguments are converted and checked before the write begins, so a malformed name or document
// costs no transaction. With replace_block an existing block is overwritten; with keep_block it
// stays and the caller gets already_exists.
int SettingsInterface::AddBlockToList(unsigned int selector, unsigned int scope, wide_string list_path,
                                      wide_string block_name, unsigned int replace, wide_string json_text) {
  return impl_->with_database([&](sqlite_database& db) {
    auto list = canonical_path(to_utf8(list_path));
    auto name = to_utf8(block_name);
    auto json = to_utf8(json_text);
    if (selector != selectors::managed || scope != scopes::block_list ||
        (replace != replace_block && replace != keep_block) || list.empty() ||
        !hlv::settings_store::is_valid_block_name(name) || !hlv::settings_store::is_json_document(json))
      return codes::bad_argument;
    return db.write([&] {
      if (replace == keep_block) {
        // Looked up inside the write that also inserts, so that the answer still holds when the
        // block is put.
        int code = db.with_statement(read_block_sql, [&](statement_use& use) { return use.bind(list).bind(name).first_row(); });
        if (code == codes::success) return codes::already_exists;
        // not_found is the way on to the insert. Another code means the read failed and says
        // nothing about whether a block exists, so it must not lead to overwriting one.
        if (code != codes::not_found) return code;
      }
      // A replaced block loses its signature: it signed the old document.
      return db.put_block(list, name, json, std::nullopt);
    });
  });
}

// Takes no list path: the row is matched by name, and blocks of that name in several lists all
// receive the signature. The block has to be added first, and signed again after a replacement.
int SettingsInterface::SetSignature(unsigned int selector, wide_string block_name, wide_string signature) {
  return impl_->with_database([&](sqlite_database& db) {
    if (selector != selectors::managed) return codes::bad_argument;
    auto name = to_utf8(block_name);
    auto text = to_utf8(signature);
    return db.write([&] {
      int code = db.with_statement("UPDATE blocks SET signature = ? WHERE name = ?",
                                   [&](statement_use& use) { return use.bind(text).bind(name).run(); });
      // An UPDATE that matches no row still succeeds in SQL, so the count of changed rows is what
      // reveals a missing block. SQLite counts matched rows even if the text is the same, so
      // signing twice alike is a success.
      return code == codes::success && db.changes() == 0 ? codes::not_found : code;
    });
  });
}

int SettingsInterface::RemoveBlocks(unsigned int selector, wide_string store_url) {
  return impl_->with_database([&](sqlite_database& db) {
    if (selector != selectors::managed) return codes::bad_argument;
    // The caller gives a store's URL, while blocks are keyed by name; saved_block_name derives the
    // one from the other. The DELETE then removes that name from whichever lists hold it.
    auto name = ZRNConfigManager::saved_block_name(to_utf8(store_url));
    return db.write([&] {
      int code = db.with_statement("DELETE FROM blocks WHERE name = ?",
                                   [&](statement_use& use) { return use.bind(name).run(); });
      // A DELETE without a match succeeds too, so removing the same store a second time gives
      // not_found.
      return code == codes::success && db.changes() == 0 ? codes::not_found : code;
    });
  });
}

// A category without a mapping gives not_found and leaves *path alone, so a caller can keep a
// default in it.
int SettingsInterface::GetPathMapping(unsigned int selector, int category, wide_string* path) {
  return impl_->with_database([&](sqlite_database& db) {
    if (selector != selectors::managed || !hlv::settings_store::is_category(category) || !path)
      return codes::bad_argument;
    return db.with_statement("SELECT path FROM path_mappings WHERE category = ?", [&](statement_use& use) {
      int code = use.bind(static_cast<long long>(category)).first_row();
      if (code == codes::success) *path = to_wide(use.text(0));
      return code;
    });
  });
}

int SettingsInterface::SetPathMapping(unsigned int selector, int category, wide_string path) {
  return impl_->with_database([&](sqlite_database& db) {
    if (selector != selectors::managed || !hlv::settings_store::is_category(category)) return codes::bad_argument;
    auto text = to_utf8(path);
    return db.write([&] {
      // Setting a category again replaces its path; GetPathMapping reads the row back by the same
      // number.
      return db.with_statement("INSERT OR REPLACE INTO path_mappings(category, path) VALUES(?, ?)",
                               [&](statement_use& use) { return use.bind(static_cast<long long>(category)).bind(text).run(); });
    });
  });
}

// Clears the mappings of all categories at once. The count of changed rows is not looked at, so
// resetting an empty table is a success, unlike RemoveBlocks with nothing to remove.
int SettingsInterface::ResetPathMapping(unsigned int selector) {
  return impl_->with_database([&](sqlite_database& db) {
    if (selector != selectors::managed) return codes::bad_argument;
    return db.write(
        [&] { return db.with_statement("DELETE FROM path_mappings", [](statement_use& use) { return use.run(); }); });
  });
}

int SettingsInterface::GetPublicKey(unsigned int selector, wide_string* key) {
  return impl_->with_database([&](sqlite_database& db) {
    if (selector != selectors::managed || !key) return codes::bad_argument;
    // The key lives in the fixed slot 1, the same one SetPublicKey writes. Before a key is set
    // there is no row, and *key stays as it was.
    return db.with_statement("SELECT key FROM public_key WHERE slot = 1", [&](statement_use& use) {
      int code = use.first_row();
      if (code == codes::success) *key = to_wide(use.text(0));
      return code;
    });
  });
}

int SettingsInterface::SetPublicKey(unsigned int selector, wide_string key) {
  return impl_->with_database([&](sqlite_database& db) {
    if (selector != selectors::managed) return codes::bad_argument;
    auto text = to_utf8(key);
    return db.write([&] {
      // The constant slot lets a new key take the place of the old one; under another slot number
      // GetPublicKey would not see it.
      return db.with_statement("INSERT OR REPLACE INTO public_key(slot, key) VALUES(1, ?)",
                               [&](statement_use& use) { return use.bind(text).run(); });
    });
  });
}

int SettingsInterface::ListBlocks(std::vector<BlockRecord>* blocks) {
  return impl_->with_database([&](sqlite_database& db) {
    if (!blocks) return codes::bad_argument;
    return db.with_statement(
        "SELECT list_path, name, document, signature FROM blocks ORDER BY list_path, name", [&](statement_use& use) {
          // Rows are gathered aside and handed over after the last one, so a failure halfway
          // leaves the caller's list untouched. An empty table gives success and an empty list.
          std::vector<BlockRecord> records;
          int result;
          while ((result = use.step()) == SQLITE_ROW) records.push_back(record_of(use, 0));
          // The loop ends on the first result that is not a row: SQLITE_DONE after the last one,
          // or an error, which code_of turns into a code of the store.
          if (result != SQLITE_DONE) return sqlite_database::code_of(result);
          *blocks = std::move(records);
          return codes::success;
        });
  });
}

// ReadBlock may be answered by this function or by block_readers::read, so the two have to fill a
// record alike, including how a missing signature is shown.
int SettingsInterface::GetBlock(wide_string list_path, wide_string block_name, BlockRecord* block) {
  return impl_->with_database([&](sqlite_database& db) {
    if (!block) return codes::bad_argument;
    auto list = canonical_path(to_utf8(list_path));
    auto name = to_utf8(block_name);
    // The columns stand in the order record_of expects, starting at 0.
    return db.with_statement("SELECT list_path, name, document, signature FROM blocks WHERE list_path = ? AND name = ?",
                             [&](statement_use& use) {
                               int code = use.bind(list).bind(name).first_row();
                               if (code == codes::success) *block = record_of(use, 0);
                               return code;
                             });
  });
}

int SettingsInterface::ListPathMappings(std::vector<std::pair<int, wide_string>>* mappings) {
  return impl_->with_database([&](sqlite_database& db) {
    if (!mappings) return codes::bad_argument;
    return db.with_statement("SELECT category, path FROM path_mappings ORDER BY category", [&](statement_use& use) {
      // Filled aside like the records of ListBlocks: the caller's list changes only once the whole
      // table has been read. Mappings come in rising order of category.
      std::vector<std::pair<int, wide_string>> listed;
      int result;
      while ((result = use.step()) == SQLITE_ROW) listed.emplace_back(static_cast<int>(use.number(0)), to_wide(use.text(1)));
      if (result != SQLITE_DONE) return sqlite_database::code_of(result);
      *mappings = std::move(listed);
      return codes::success;
    });
  });
}

// Does not open the store: without a connection it gives the path from store_file_path, whether or
// not a file is there. An empty path means no location is known and gives storage_failure.
int SettingsInterface::GetStorePath(std::string* path) {
  if (!path) return codes::bad_argument;
  // OpenForReading may reset the database on another thread, so the pointer is tested and used
  // under the lock.
  std::lock_guard<std::mutex> guard(impl_->lock);
  *path = impl_->database ? impl_->database->path() : hlv::settings_store::store_file_path();
  return path->empty() ? codes::storage_failure : codes::success;
}

}  // namespace Settings
