/*
 * Reads single blocks through a small pool of read-only SQLite connections that keep their query
 * prepared. A read borrows a reader, runs the query, copies the row out and gives the reader back,
 * to be kept or closed. The path and the idle list are shared under one lock, while opening and
 * querying happen outside it. No read succeeds until use_file has given a path.
 */
#include "platform/settings_store/block_readers.h"

#include <unistd.h>

#include <utility>

#include "platform/settings_store/settings_store.h"
#include "platform/settings_store/sqlite_database.h"
#include "src/util/text_conversions.h"

namespace hlv::settings_store {

void block_readers::use_file(const std::string& path, int busy_timeout_ms) {
  std::vector<reader> stale;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // The same path again changes nothing, so a different timeout passed with it is not taken up.
    if (path == path_) return;
    path_ = path;
    busy_timeout_ms_ = busy_timeout_ms;
    // Swapped out under the lock and closed after it, so that other reads do not wait for the
    // closing.
    stale.swap(idle_);
  }
  for (reader& r : stale) close(r);
}

void block_readers::close_all() {
  std::vector<reader> idle;
  {
    std::lock_guard<std::mutex> guard(lock_);
    idle.swap(idle_);
  }
  for (reader& r : idle) close(r);
}

void block_readers::close(reader& used) {
  // A child of fork() leaves its parent's connections alone.
  if (used.opener != getpid()) return;
  // The statement goes before its connection. SQLite accepts null for both, so a half-made reader
  // can be closed too.
  sqlite3_finalize(used.statement);
  sqlite3_close_v2(used.connection);
}

std::optional<block_readers::reader> block_readers::borrow() {
  reader made;
  int busy_timeout_ms = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    while (!idle_.empty()) {
      reader found = std::move(idle_.back());
      idle_.pop_back();
      // A reader inherited through fork() is dropped from the list here, unused and unclosed.
      if (found.opener == getpid()) return found;
    }
    if (path_.empty()) return std::nullopt;
    // The reader remembers its file, so give_back can tell whether use_file switched meanwhile.
    made.path = path_;
    busy_timeout_ms = busy_timeout_ms_;
  }
  made.opener = getpid();
  if (sqlite3_open_v2(made.path.c_str(), &made.connection, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
      SQLITE_OK) {
    // A failed open usually still yields a handle, which has to be released.
    sqlite3_close_v2(made.connection);
    return std::nullopt;
  }
  sqlite3_extended_result_codes(made.connection, 1);
  sqlite3_busy_timeout(made.connection, busy_timeout_ms);
  if (sqlite3_prepare_v3(made.connection,
                         "SELECT list_path, name, document, signature FROM blocks WHERE list_path = ? AND name = ?", -1,
                         SQLITE_PREPARE_PERSISTENT, &made.statement, nullptr) != SQLITE_OK) {
    close(made);
    return std::nullopt;
  }
  return made;
}

void block_readers::give_back(reader used) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (used.path == path_ && idle_.size() < kept) {
      idle_.push_back(std::move(used));
      return;
    }
  }
  close(used);
}

std::optional<int> block_readers::read(const std::string& list_path, const std::string& name,
                                       Settings::SettingsInterface::BlockRecord* block) {
  std::optional<reader> borrowed = borrow();
  if (!borrowed) return std::nullopt;
  int code = codes::success;
  {
    // The inner scope ends the use of the statement before another thread can borrow it.
    statement_use use(borrowed->statement);
    code = use.bind(list_path).bind(name).first_row();
    if (code == codes::success) {
      try {
        // Built aside, so a conversion that throws leaves the caller's block as it was.
        Settings::SettingsInterface::BlockRecord record;
        record.list_path = ZRNConfigManager::to_wide(use.text(0));
        record.name = ZRNConfigManager::to_wide(use.text(1));
        record.json_text = ZRNConfigManager::to_wide(use.text(2));
        record.has_signature = use.type(3) != SQLITE_NULL;
        if (record.has_signature) record.signature = ZRNConfigManager::to_wide(use.text(3));
        *block = std::move(record);
      } catch (const std::range_error&) {
        code = codes::bad_argument;  // a stored text that is not UTF-8: only a file edited by hand holds one
      }
    }
  }
  give_back(std::move(*borrowed));
  return code;
}

}  // namespace hlv::settings_store
