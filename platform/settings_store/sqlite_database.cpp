#include "platform/settings_store/sqlite_database.h"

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

sqlite_database::sqlite_database(std::string path, int busy_timeout_ms)
    : path_(std::move(path)), busy_timeout_ms_(busy_timeout_ms) {}

sqlite_database::~sqlite_database() { close(); }

int sqlite_database::code_of(int sqlite_result) {
  switch (sqlite_result & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE: return codes::success;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return codes::busy;
    case SQLITE_NOTADB: return codes::not_a_database;
    default: return codes::storage_failure;
  }
}

void sqlite_database::close() {
  for (auto& entry : statements_) sqlite3_finalize(entry.second);
  statements_.clear();
  if (connection_) sqlite3_close_v2(connection_);
  connection_ = nullptr;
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
  if (path_.empty() || !make_parent_folders(path_)) return codes::storage_failure;
  int result = sqlite3_open_v2(path_.c_str(), &connection_,
                               SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (result != SQLITE_OK) return codes::storage_failure;
  sqlite3_extended_result_codes(connection_, 1);
  sqlite3_busy_timeout(connection_, busy_timeout_ms_);
  bool fresh = false;
  int code = identify(connection_, &fresh);
  if (code != codes::success) return code;
  // Readers of other processes then never wait for a writer.
  code = execute("PRAGMA journal_mode = WAL");
  if (code != codes::success) return code;
  // In WAL mode NORMAL still makes every transaction atomic and the file never corrupt; it
  // only skips the sync at each commit, so a power loss may undo the last few commits,
  // which the next synchronisation fetches again. A bootstrap makes a dozen small writes.
  code = execute("PRAGMA synchronous = NORMAL");
  if (code != codes::success) return code;
  return fresh ? create_schema() : codes::success;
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

int sqlite_database::write(const std::function<int()>& body) {
  int code = execute("BEGIN IMMEDIATE");
  if (code != codes::success) return code;
  try {
    code = body();
  } catch (...) {
    execute("ROLLBACK");  // or the connection would stay inside this transaction
    throw;
  }
  if (code == codes::success) code = execute("COMMIT");
  if (code != codes::success) execute("ROLLBACK");
  return code;
}

}  // namespace hlv::settings_store
