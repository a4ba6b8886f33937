#include "platform/settings_store/sqlite_database.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/settings_store/settings_store.h"
#include "platform/settings_store/store_location.h"

namespace hlv::settings_store {

namespace {
// Marks the file as this store's ("HLVS"), so that another program's database is never
// taken for ours and written to.
constexpr int application_id = 0x484C5653;
constexpr int schema_version = 1;

constexpr const char* tables_sql =
    "CREATE TABLE feature_flags(name TEXT PRIMARY KEY, enabled INTEGER NOT NULL);"
    "CREATE TABLE module_values(path TEXT NOT NULL, name TEXT NOT NULL, value NOT NULL,"
    " PRIMARY KEY(path, name));"
    "CREATE TABLE blocks(list_path TEXT NOT NULL, name TEXT NOT NULL, document TEXT NOT NULL, signature TEXT,"
    " PRIMARY KEY(list_path, name));"
    "CREATE INDEX blocks_by_name ON blocks(name);"
    "CREATE TABLE path_mappings(category INTEGER PRIMARY KEY, path TEXT NOT NULL);"
    "CREATE TABLE public_key(slot INTEGER PRIMARY KEY CHECK(slot = 1), key TEXT NOT NULL);";
}  // namespace

statement_use::~statement_use() {
  sqlite3_reset(statement_);
  sqlite3_clear_bindings(statement_);
}

statement_use& statement_use::bind(const std::string& text) {
  sqlite3_bind_text(statement_, next_parameter_++, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  return *this;
}

statement_use& statement_use::bind(long long number) {
  sqlite3_bind_int64(statement_, next_parameter_++, number);
  return *this;
}

statement_use& statement_use::bind_null() {
  sqlite3_bind_null(statement_, next_parameter_++);
  return *this;
}

int statement_use::step() { return sqlite3_step(statement_); }

int statement_use::first_row() {
  int result = step();
  if (result == SQLITE_ROW) return codes::success;
  return result == SQLITE_DONE ? codes::not_found : sqlite_database::code_of(result);
}

int statement_use::run() {
  int result = step();
  return result == SQLITE_DONE ? codes::success : sqlite_database::code_of(result);
}

std::string statement_use::text(int column) {
  auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  return data ? std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column))) : std::string();
}

long long statement_use::number(int column) { return sqlite3_column_int64(statement_, column); }

int statement_use::type(int column) { return sqlite3_column_type(statement_, column); }

sqlite_database::sqlite_database(std::string path, int busy_timeout_ms, access mode)
    : path_(std::move(path)), busy_timeout_ms_(busy_timeout_ms), mode_(mode) {}

sqlite_database::~sqlite_database() { close(); }

int sqlite_database::code_of(int sqlite_result) {
  switch (sqlite_result & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE: return codes::success;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return codes::busy;
    case SQLITE_NOTADB: return codes::not_a_database;
    case SQLITE_READONLY: return codes::read_only;
    default: return codes::storage_failure;
  }
}

void sqlite_database::close() {
  folder_->stop();
  if (connection_ == nullptr) return;
  if (getpid() != opener_) {
    // A child of fork() ending: the connection and its locks are the parent's, so it is
    // left to the parent untouched.
    statements_.clear();
    connection_ = nullptr;
    return;
  }
  for (auto& entry : statements_) sqlite3_finalize(entry.second);
  statements_.clear();
  fold_log();
  if (in_write_ahead_log_) {
    // Back to the rollback journal: that folds the log into the file and removes the log and
    // its index, so that a reader who may not write can open the file (one whose log index
    // it cannot create stops it). Only the last connection of all can switch; while others
    // are open the switch is theirs at their end, so nobody waits for it here.
    sqlite3_busy_timeout(connection_, 0);
    sqlite3_exec(connection_, "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr);
  }
  sqlite3_close_v2(connection_);
  connection_ = nullptr;
  writable_ = false;
  in_write_ahead_log_ = false;
}

int sqlite_database::execute(const char* sql) { return code_of(sqlite3_exec(connection_, sql, nullptr, nullptr, nullptr)); }

sqlite3_stmt* sqlite_database::prepared(const char* sql, int* code) {
  auto found = statements_.find(sql);
  if (found != statements_.end()) return found->second;
  sqlite3_stmt* statement = nullptr;
  int result = sqlite3_prepare_v3(connection_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
  if (result != SQLITE_OK) {
    *code = code_of(result);
    return nullptr;
  }
  statements_.emplace(sql, statement);
  return statement;
}

int sqlite_database::open() {
  if (connection_) return codes::success;
  int code = open_checked();
  if (code != codes::success) close();
  return code;
}

// Reads one integer pragma; fails with not_a_database on a file that is not SQLite.
static int pragma_number(sqlite3* connection, const char* sql, long long* value) {
  sqlite3_stmt* statement = nullptr;
  int result = sqlite3_prepare_v2(connection, sql, -1, &statement, nullptr);
  if (result == SQLITE_OK) {
    result = sqlite3_step(statement);
    if (result == SQLITE_ROW) *value = sqlite3_column_int64(statement, 0);
  }
  sqlite3_finalize(statement);
  return result == SQLITE_ROW ? codes::success : sqlite_database::code_of(result);
}

// Which kind of file we found, read without writing anything.
static int identify(sqlite3* connection, bool* fresh) {
  long long id = 0, version = 0, objects = 0;
  int code = pragma_number(connection, "PRAGMA application_id", &id);
  if (code == codes::success) code = pragma_number(connection, "PRAGMA user_version", &version);
  if (code == codes::success) code = pragma_number(connection, "SELECT count(*) FROM sqlite_schema", &objects);
  if (code != codes::success) return code;
  *fresh = id == 0 && version == 0 && objects == 0;
  if (*fresh) return codes::success;
  if (id != application_id) return codes::not_a_database;
  if (version > schema_version) return codes::newer_schema;
  if (version < schema_version) return codes::not_a_database;  // there is no older schema
  return codes::success;
}

int sqlite_database::open_checked() {
  if (path_.empty()) return codes::storage_failure;
  const bool reading_only = mode_ == access::read_only;
  if (reading_only) {
    struct stat status {};
    if (::stat(path_.c_str(), &status) != 0) return errno == ENOENT ? codes::not_found : codes::storage_failure;
  } else if (!make_parent_folders(path_)) {
    return codes::storage_failure;
  }
  const int flags = reading_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  opener_ = getpid();
  int result = sqlite3_open_v2(path_.c_str(), &connection_, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  if (result != SQLITE_OK) return codes::storage_failure;
  sqlite3_extended_result_codes(connection_, 1);
  sqlite3_busy_timeout(connection_, busy_timeout_ms_);
  // SQLite opens a file this user may not write for reading: what it holds stays readable.
  writable_ = sqlite3_db_readonly(connection_, "main") == 0;
  bool fresh = false;
  int code = identify(connection_, &fresh);
  if (code != codes::success) return code;
  if (!writable_) return fresh ? codes::read_only : codes::success;  // nothing to read in a fresh one
  code = use_write_ahead_log();
  if (code != codes::success) return code;
  // In WAL mode NORMAL still makes every transaction atomic and the file never corrupt; it
  // only skips the sync at each commit, so a power loss may undo the last few commits,
  // which the next synchronisation fetches again. A bootstrap makes a dozen small writes.
  code = execute("PRAGMA synchronous = NORMAL");
  if (code != codes::success) return code;
  return fresh ? create_schema() : codes::success;
}

// Readers of other processes then never wait for a writer. Where the journal cannot be
// switched (no room left on the disk, a folder that cannot hold the log), the file stays in
// its own mode: what it holds can still be read, and each write reports its own failure.
// Busy: another process holds the file beyond the timeout, and the next call tries again.
int sqlite_database::use_write_ahead_log() {
  sqlite3_stmt* statement = nullptr;
  int result = sqlite3_prepare_v2(connection_, "PRAGMA journal_mode = WAL", -1, &statement, nullptr);
  if (result == SQLITE_OK) result = sqlite3_step(statement);
  if (result == SQLITE_ROW) {
    const auto* mode = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    in_write_ahead_log_ = mode != nullptr && sqlite3_stricmp(mode, "wal") == 0;
  }
  sqlite3_finalize(statement);
  return code_of(result) == codes::busy ? codes::busy : codes::success;
}

int sqlite_database::create_schema() {
  // Another process may have created it since identify() looked; decide again under the lock.
  return write([this] {
    bool fresh = false;
    int code = identify(connection_, &fresh);
    if (code != codes::success || !fresh) return code;
    auto schema = std::string(tables_sql) + "PRAGMA application_id = " + std::to_string(application_id) +
                  "; PRAGMA user_version = " + std::to_string(schema_version) + ";";
    return execute(schema.c_str());
  });
}

int sqlite_database::stamp(change_stamp* out) {
  return with_statement("PRAGMA data_version", [&](statement_use& use) {
    int code = use.first_row();
    if (code != codes::success) return code;
    out->others = use.number(0);
    out->own = sqlite3_total_changes64(connection_);
    return codes::success;
  });
}

void sqlite_database::fold_log() {
  // The last fold of this connection, passive like the folder's: it copies what no reader of
  // another process still needs, and nothing when the folder has copied it all.
  if (in_write_ahead_log_) sqlite3_wal_checkpoint_v2(connection_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

int sqlite_database::put_block(const std::string& list, const std::string& name, const std::string& document,
                               const std::optional<std::string>& signature) {
  auto bind_row = [&](statement_use& use) {
    use.bind(document);
    if (signature) use.bind(*signature); else use.bind_null();
    use.bind(list).bind(name);
  };
  int code = with_statement("UPDATE blocks SET document = ?, signature = ? WHERE list_path = ? AND name = ?",
                            [&](statement_use& use) {
                              bind_row(use);
                              return use.run();
                            });
  if (code != codes::success || changes() != 0) return code;
  return with_statement("INSERT INTO blocks(document, signature, list_path, name) VALUES(?, ?, ?, ?)",
                        [&](statement_use& use) {
                          bind_row(use);
                          return use.run();
                        });
}

int sqlite_database::write(const std::function<int()>& body) {
  if (!writable_) return codes::read_only;
  // Prepared once like every other statement: a store's writes are many and small.
  auto run = [this](const char* sql) { return with_statement(sql, [](statement_use& use) { return use.run(); }); };
  int code = run("BEGIN IMMEDIATE");
  if (code != codes::success) return code;
  try {
    code = body();
  } catch (...) {
    run("ROLLBACK");  // or the connection would stay inside this transaction
    throw;
  }
  if (code == codes::success) code = run("COMMIT");
  if (code != codes::success) {
    run("ROLLBACK");
    return code;
  }
  // A copy of the file alone, a backup or one sent to support, then holds this write.
  if (in_write_ahead_log_) folder_->request();
  return code;
}

}  // namespace hlv::settings_store
