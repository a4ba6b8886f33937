// What the SQLite store's one object holds, shared by its operations (settings_store.cpp) and
// its extensions (settings_extensions.cpp).
#pragma once

#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/settings_store/block_readers.h"
#include "platform/settings_store/settings_store.h"
#include "platform/settings_store/sqlite_database.h"
#include "platform/settings_store/store_location.h"
#include "src/outside/settings_interface.h"

namespace Settings {

struct SettingsInterface::implementation {
  using sqlite_database = hlv::settings_store::sqlite_database;
  using statement_use = hlv::settings_store::statement_use;

  // The implementation of the store's one object.
  static implementation& of(SettingsInterface& store) { return *store.impl_; }

  std::mutex lock;
  std::optional<sqlite_database> database;  // made at the first call, when the environment is set
  sqlite_database::access access = sqlite_database::access::read_write;  // read_only after OpenForReading
  // Readers beside the writer, for the extensions; of the file once the store has opened it.
  hlv::settings_store::block_readers readers;

  // The names of one list's blocks, read in one query and kept while the file is unchanged:
  // a walk over every index of a list then costs one query, not one scan per index.
  struct block_listing {
    std::string list;
    sqlite_database::change_stamp stamp;
    std::vector<std::string> names;
  };
  std::optional<block_listing> listing;

  int block_names(sqlite_database& db, const std::string& list, const std::vector<std::string>** names) {
    namespace codes = hlv::settings_store::codes;
    sqlite_database::change_stamp now;
    int code = db.stamp(&now);
    if (code != codes::success) return code;
    if (!listing || listing->list != list || !(listing->stamp == now)) {
      block_listing fresh{list, now, {}};
      code = db.with_statement("SELECT name FROM blocks WHERE list_path = ? ORDER BY name", [&](statement_use& use) {
        use.bind(list);
        int result;
        while ((result = use.step()) == SQLITE_ROW) fresh.names.push_back(use.text(0));
        return result == SQLITE_DONE ? codes::success : sqlite_database::code_of(result);
      });
      if (code != codes::success) return code;
      listing = std::move(fresh);
    }
    *names = &listing->names;
    return codes::success;
  }

  // Runs body with the open database, one call at a time. Opening happens here, at first
  // use, so that a bad file becomes a code and not a failure while the library loads.
  template <typename Body>
  int with_database(Body body) {
    namespace codes = hlv::settings_store::codes;
    std::lock_guard<std::mutex> guard(lock);
    try {
      if (!database)
        database.emplace(hlv::settings_store::store_file_path(), hlv::settings_store::busy_timeout_ms(), access);
      // What was listed through another connection is not known to hold for a new one.
      if (!database->is_open()) listing.reset();
      int code = database->open();
      if (code != codes::success) return code;
      readers.use_file(database->path(), hlv::settings_store::busy_timeout_ms());
      return body(*database);
    } catch (const std::range_error&) {
      return codes::bad_argument;  // a text that is not valid UTF-16, or a stored one not valid UTF-8
    } catch (const std::exception&) {
      return codes::storage_failure;
    }
  }

  // Ends the connections, the readers' first (the last connection of all leaves the file
  // alone); the next call opens a new one.
  void release() {
    std::lock_guard<std::mutex> guard(lock);
    readers.close_all();
    if (database) database->close();
  }
};

}  // namespace Settings
