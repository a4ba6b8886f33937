// One connection to the settings database: opened at first use, checked to be ours and of
// a schema we know, with statements prepared once and every write in one transaction that
// the file itself holds once it commits. Not thread-safe: the store serialises its calls
// with one mutex.
#pragma once

#include <sqlite3.h>
#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/settings_store/log_folder.h"

namespace hlv::settings_store {

// A prepared statement borrowed from the connection's cache for one use: parameters are
// bound in order, and the statement is reset when the use ends.
class statement_use {
 public:
  explicit statement_use(sqlite3_stmt* statement) : statement_(statement) {}
  ~statement_use();
  statement_use(const statement_use&) = delete;
  statement_use& operator=(const statement_use&) = delete;

  statement_use& bind(const std::string& text);
  statement_use& bind(long long number);
  statement_use& bind_null();

  // SQLITE_ROW, SQLITE_DONE or an error result.
  int step();
  // One step: success with a row, not_found without, or the error.
  int first_row();
  // Steps to the end of a statement that returns no rows.
  int run();
  std::string text(int column);
  long long number(int column);
  int type(int column);

 private:
  sqlite3_stmt* statement_;
  int next_parameter_ = 1;
};

class sqlite_database {
 public:
  // read_write creates the file and its folders when missing, and still reads a file this
  // user may not write; read_only creates nothing and never writes.
  enum class access { read_write, read_only };

  sqlite_database(std::string path, int busy_timeout_ms, access mode);
  ~sqlite_database();
  sqlite_database(const sqlite_database&) = delete;
  sqlite_database& operator=(const sqlite_database&) = delete;

  const std::string& path() const { return path_; }
  access mode() const { return mode_; }
  bool is_open() const { return connection_ != nullptr; }

  // Opens the file when it is not open yet; the store's code. A failed open leaves nothing
  // open and nothing beside the file, so the next call tries again.
  int open();
  // Ends the connection (a later open() starts a new one). The last connection of all
  // leaves the file alone holding everything, with no journal beside it.
  void close();

  // Runs use with the statement for sql (a string literal: it keys the cache of prepared
  // statements by address); the statement's error when it cannot be prepared.
  template <typename Use>
  int with_statement(const char* sql, Use use) {
    int code = 0;
    sqlite3_stmt* statement = prepared(sql, &code);
    if (!statement) return code;
    statement_use in_use(statement);
    return use(in_use);
  }

  // Runs body inside BEGIN IMMEDIATE ... COMMIT; anything but success rolls back. Once
  // committed, the write is folded into the file itself, right after and without waiting
  // for it. read_only without a transaction when this connection may not write.
  int write(const std::function<int()>& body);

  // The fold of this connection's log, while it writes through one (null otherwise): what a
  // caller waits on, without the store's lock, for the file alone to hold its writes.
  std::shared_ptr<log_folder> folding() const { return in_write_ahead_log_ ? folder_ : nullptr; }

  // Rows changed by the last statement.
  int changes() const { return sqlite3_changes(connection_); }

  // Inside write(): the block's row now holds `document` and `signature` (NULL when none). An
  // existing row is changed where it lies, so that replacing a block rewrites its own page
  // and no index: far fewer pages for the log, and for its fold.
  int put_block(const std::string& list, const std::string& name, const std::string& document,
                const std::optional<std::string>& signature);

  // Differs from an earlier value whenever this or any other connection has committed a
  // change since: what a cache of the file's content is checked against.
  struct change_stamp {
    long long others = -1;  // PRAGMA data_version: commits of other connections
    long long own = -1;     // this connection's rows changed
    bool operator==(const change_stamp& other) const { return others == other.others && own == other.own; }
  };
  int stamp(change_stamp* out);

  // The store's code for an SQLite result.
  static int code_of(int sqlite_result);

 private:
  sqlite3_stmt* prepared(const char* sql, int* code);
  int open_checked();
  int use_write_ahead_log();
  int create_schema();
  int execute(const char* sql);
  void fold_log();

  std::string path_;
  std::shared_ptr<log_folder> folder_ = std::make_shared<log_folder>(path_);
  int busy_timeout_ms_;
  access mode_;
  sqlite3* connection_ = nullptr;
  pid_t opener_ = 0;                 // the process that opened the connection
  bool writable_ = false;           // this connection may write
  bool in_write_ahead_log_ = false;  // this connection switched the file to the write-ahead log
  std::unordered_map<const char*, sqlite3_stmt*> statements_;
};

}  // namespace hlv::settings_store
