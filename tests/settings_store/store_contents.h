// What a settings database holds, read with SQLite itself: every row of every table of the
// store as text, so that two files compare equal when they hold the same store.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>

namespace store_test {

inline std::string store_contents(const std::string& file) {
  sqlite3* db = nullptr;
  std::string text;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) text = "cannot open";
  for (const char* table : {"feature_flags", "module_values", "blocks", "path_mappings", "public_key"}) {
    sqlite3_stmt* rows = nullptr;
    const std::string sql = std::string("SELECT * FROM ") + table + " ORDER BY 1, 2";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &rows, nullptr) != SQLITE_OK) text += std::string("no ") + table;
    while (rows && sqlite3_step(rows) == SQLITE_ROW) {
      for (int column = 0; column < sqlite3_column_count(rows); ++column) {
        const auto* value = sqlite3_column_text(rows, column);
        text += (value ? reinterpret_cast<const char*>(value) : "NULL") + std::string("|");
      }
      text += "\n";
    }
    sqlite3_finalize(rows);
  }
  sqlite3_close(db);
  return text;
}

// Copies only `file` to `copy`, once: the contents of the copy and of the file with its log.
inline std::pair<std::string, std::string> one_copy_of_the_file_alone(const std::string& file, const std::string& copy) {
  std::filesystem::copy_file(file, copy, std::filesystem::copy_options::overwrite_existing);
  for (const char* journal : {"-wal", "-shm"}) std::filesystem::remove(copy + journal);
  return {store_contents(copy), store_contents(file)};
}

// Copies only `file` to `copy` until the copy holds what the file holds with its log, or
// for at most ten seconds: the store folds each write into the file on a thread of its own,
// right after the write returns. The contents of the last copy and of the file.
inline std::pair<std::string, std::string> copy_of_the_file_alone(const std::string& file, const std::string& copy) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    std::pair<std::string, std::string> compared = one_copy_of_the_file_alone(file, copy);
    if (compared.first == compared.second || std::chrono::steady_clock::now() > deadline) return compared;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace store_test
