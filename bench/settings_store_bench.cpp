// What it costs that the settings file alone holds each write: one write transaction of the
// store, whose thread folds the log into the file once it commits, beside the same
// statements on a copy of the same database as SQLite folds it by default (every 1000 pages
// of log, on the caller's thread: the store before it folded each write) and folded after
// each commit on the caller's thread (what the store's own thread spares its callers).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "src/outside/settings_interface.h"
#include "src/util/text_conversions.h"

namespace {

namespace fs = std::filesystem;
namespace names = Settings::names;
namespace scopes = Settings::scopes;
namespace selectors = Settings::selectors;

// A document of about the size of a store's configuration.
const std::string document = R"({"tessary":{"useForAppConfig":false,"catalogue":")" + std::string(4000, 'x') + R"("}})";

struct databases {
  std::string folder;
  std::string store;      // the settings store's file
  std::string reference;  // a copy of it, written with SQLite alone
};

// The store's file, made by the store, and its copy (same schema, same pages).
const databases& files() {
  static const databases made = [] {
    const char* tmp = getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/zrn-settings-bench-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) return databases{};
    databases d{folder, folder + "/settings.db", folder + "/reference.db"};
    setenv("HLV_SETTINGS_STORE", d.store.c_str(), 1);
    Settings::SettingsInterface::GetSettingsSharedObject()->InitSettingsOrder(Settings::user_settings_first);
    // Read through the store's log, so the copy has the schema whether or not it is folded yet.
    sqlite3* store = nullptr;
    sqlite3_open(d.store.c_str(), &store);
    const std::string copy = "VACUUM INTO '" + d.reference + "'";
    const bool copied = sqlite3_exec(store, copy.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(store);
    return copied ? d : databases{};
  }();
  return made;
}

// The reference: a connection set up as the store sets up its own, folding after each
// commit on the caller's thread or as SQLite does by default.
class reference_connection {
 public:
  reference_connection(const std::string& file, bool fold) : fold_(fold) {
    sqlite3_open(file.c_str(), &db_);
    sqlite3_exec(db_, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;", nullptr, nullptr, nullptr);
    sqlite3_prepare_v3(db_, "SELECT value FROM module_values WHERE path = ? AND name = ?", -1,
                       SQLITE_PREPARE_PERSISTENT, &read_, nullptr);
    sqlite3_prepare_v3(db_, "INSERT OR REPLACE INTO module_values(path, name, value) VALUES(?, ?, ?)", -1,
                       SQLITE_PREPARE_PERSISTENT, &write_value_, nullptr);
    sqlite3_prepare_v3(db_, "INSERT OR REPLACE INTO blocks(list_path, name, document, signature) VALUES(?, ?, ?, NULL)",
                       -1, SQLITE_PREPARE_PERSISTENT, &write_block_, nullptr);
    sqlite3_prepare_v3(db_, "BEGIN IMMEDIATE", -1, SQLITE_PREPARE_PERSISTENT, &begin_, nullptr);
    sqlite3_prepare_v3(db_, "COMMIT", -1, SQLITE_PREPARE_PERSISTENT, &commit_, nullptr);
  }
  bool ready() const { return read_ && write_value_ && write_block_ && begin_ && commit_; }

  ~reference_connection() {
    for (sqlite3_stmt* statement : {read_, write_value_, write_block_, begin_, commit_}) sqlite3_finalize(statement);
    sqlite3_close(db_);
  }

  // What the store's SetNumeric runs: the read that finds the value differs, then the write.
  void set_number(int value) {
    bind_texts(read_, "\\configManager", "pollingInterval");
    sqlite3_step(read_);
    sqlite3_reset(read_);
    transaction([&] {
      bind_texts(write_value_, "\\configManager", "pollingInterval");
      sqlite3_bind_int64(write_value_, 3, value);
      sqlite3_step(write_value_);
      sqlite3_reset(write_value_);
    });
  }
  // What the store's AddBlockToList with replace runs.
  void add_block(const std::string& text) {
    transaction([&] {
      bind_texts(write_block_, "\\company\\sites", "YQ==");
      sqlite3_bind_text(write_block_, 3, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      sqlite3_step(write_block_);
      sqlite3_reset(write_block_);
    });
  }

 private:
  static void bind_texts(sqlite3_stmt* statement, const char* first, const char* second) {
    sqlite3_bind_text(statement, 1, first, -1, SQLITE_STATIC);
    sqlite3_bind_text(statement, 2, second, -1, SQLITE_STATIC);
  }
  template <typename Body>
  void transaction(Body body) {
    sqlite3_step(begin_);
    sqlite3_reset(begin_);
    body();
    sqlite3_step(commit_);
    sqlite3_reset(commit_);
    if (fold_) sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  }

  bool fold_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt *read_ = nullptr, *write_value_ = nullptr, *write_block_ = nullptr, *begin_ = nullptr,
               *commit_ = nullptr;
};

void number_through_store(benchmark::State& state) {
  if (files().store.empty()) return state.SkipWithError("no temporary folder");
  auto* store = Settings::SettingsInterface::GetSettingsSharedObject();
  int value = 0;
  for (auto _ : state) {
    if (store->SetNumeric(scopes::user, selectors::module_values, names::module_values, names::polling_interval,
                          ++value) != 0) {
      state.SkipWithError("SetNumeric failed");
      break;
    }
  }
}

void number_by_reference(benchmark::State& state, bool fold) {
  if (files().reference.empty()) return state.SkipWithError("no temporary folder");
  reference_connection reference(files().reference, fold);
  if (!reference.ready()) return state.SkipWithError("the reference database has no store schema");
  int value = 0;
  for (auto _ : state) reference.set_number(++value);
}

void block_through_store(benchmark::State& state) {
  if (files().store.empty()) return state.SkipWithError("no temporary folder");
  auto* store = Settings::SettingsInterface::GetSettingsSharedObject();
  const ZRNConfigManager::wide_string text = ZRNConfigManager::to_wide(document);
  for (auto _ : state) {
    if (store->AddBlockToList(selectors::managed, scopes::block_list, names::store_block_list, u"YQ==",
                              Settings::replace_block, text) != 0) {
      state.SkipWithError("AddBlockToList failed");
      break;
    }
  }
}

void block_by_reference(benchmark::State& state, bool fold) {
  if (files().reference.empty()) return state.SkipWithError("no temporary folder");
  reference_connection reference(files().reference, fold);
  if (!reference.ready()) return state.SkipWithError("the reference database has no store schema");
  for (auto _ : state) reference.add_block(document);
}

BENCHMARK(number_through_store)->Name("settings write transaction, one number|ours");
BENCHMARK_CAPTURE(number_by_reference, sqlite_default, false)
    ->Name("settings write transaction, one number|SQLite's default fold, every 1000 pages");
BENCHMARK_CAPTURE(number_by_reference, folding, true)
    ->Name("settings write transaction, one number|folded after each commit, on the caller's thread");
BENCHMARK(block_through_store)->Name("settings write transaction, a 4 KiB block|ours");
BENCHMARK_CAPTURE(block_by_reference, sqlite_default, false)
    ->Name("settings write transaction, a 4 KiB block|SQLite's default fold, every 1000 pages");
BENCHMARK_CAPTURE(block_by_reference, folding, true)
    ->Name("settings write transaction, a 4 KiB block|folded after each commit, on the caller's thread");

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!files().folder.empty()) fs::remove_all(files().folder);
  return 0;
}
