// The SQLite store's extensions (src/outside/settings_extensions.h): many blocks in one
// transaction with a savepoint each, as SQLite's guidance gives for many small writes; a
// reader beside the writer; and a wait for the file to hold what was written.
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/settings_store/settings_store.h"
#include "platform/settings_store/store_implementation.h"
#include "platform/settings_store/store_layout.h"
#include "platform/settings_store/store_location.h"
#include "src/outside/settings_extensions.h"
#include "src/util/text_conversions.h"

namespace Settings {
namespace {

namespace codes = hlv::settings_store::codes;
using hlv::settings_store::sqlite_database;
using hlv::settings_store::statement_use;

// A block's texts as stored, made before the transaction so that it is held no longer than
// the writing itself.
struct stored_block {
  std::string list;
  std::string name;
  std::string document;
  std::optional<std::string> signature;
  int code = codes::success;
};

stored_block stored_form(const BlockWrite& write) {
  stored_block block;
  try {
    block.list = hlv::settings_store::canonical_path(ZRNConfigManager::to_utf8(write.list_path));
    block.name = ZRNConfigManager::to_utf8(write.name);
    if (write.has_signature) block.signature = ZRNConfigManager::to_utf8(write.signature);
  } catch (const std::range_error&) {
    block.code = codes::bad_argument;
    return block;
  }
  // The rules of AddBlockToList; the document is one JSON value by construction.
  if (block.list.empty() || !hlv::settings_store::is_valid_block_name(block.name) || write.document == nullptr) {
    block.code = codes::bad_argument;
    return block;
  }
  block.document = write.document->serialize();
  return block;
}

int run(sqlite_database& db, const char* sql) {
  return db.with_statement(sql, [](statement_use& use) { return use.run(); });
}

class sqlite_extensions final : public SettingsExtensions {
 public:
  explicit sqlite_extensions(SettingsInterface& store) : store_(store) {}

  int WriteBlocks(const std::vector<BlockWrite>& blocks, std::vector<int>* results) override {
    if (results == nullptr) return codes::bad_argument;
    std::vector<stored_block> stored;
    stored.reserve(blocks.size());
    bool any = false;
    for (const BlockWrite& write : blocks) {
      stored.push_back(stored_form(write));
      any = any || stored.back().code == codes::success;
    }
    int code = codes::success;
    if (any) {
      code = SettingsInterface::implementation::of(store_).with_database([&](sqlite_database& db) {
        return db.write([&] {
          for (stored_block& block : stored) {
            if (block.code != codes::success) continue;
            int step = run(db, "SAVEPOINT block");
            if (step != codes::success) return step;  // the transaction itself fails: nothing is kept
            block.code = db.put_block(block.list, block.name, block.document, block.signature);
            // A refused block keeps what it held; the others go on.
            if (block.code != codes::success) step = run(db, "ROLLBACK TO block");
            if (step == codes::success) step = run(db, "RELEASE block");
            if (step != codes::success) return step;
          }
          return codes::success;
        });
      });
    }
    results->clear();
    for (const stored_block& block : stored) results->push_back(code == codes::success ? block.code : code);
    return code;
  }

  int ReadBlock(wide_string list_path, wide_string block_name, SettingsInterface::BlockRecord* block) override {
    if (block == nullptr) return codes::bad_argument;
    std::string list, name;
    try {
      list = hlv::settings_store::canonical_path(ZRNConfigManager::to_utf8(list_path));
      name = ZRNConfigManager::to_utf8(block_name);
    } catch (const std::range_error&) {
      return codes::bad_argument;
    }
    if (std::optional<int> code = SettingsInterface::implementation::of(store_).readers.read(list, name, block))
      return *code;
    // No reader yet (the store's file not opened by this process, or no reader could open it):
    // the store's own connection reads it.
    return store_.GetBlock(std::move(list_path), std::move(block_name), block);
  }

  int FinishFolding() override {
    std::shared_ptr<hlv::settings_store::log_folder> folding;
    const int code = SettingsInterface::implementation::of(store_).with_database([&](sqlite_database& db) {
      folding = db.folding();
      return codes::success;
    });
    if (code != codes::success) return code;
    // No log beside the file: each write went into the file itself.
    if (!folding) return codes::success;
    // Waited for without the store's lock: the other calls go on meanwhile.
    return folding->finish(std::chrono::milliseconds(hlv::settings_store::busy_timeout_ms())) ? codes::success
                                                                                             : codes::busy;
  }

 private:
  SettingsInterface& store_;
};

}  // namespace

SettingsExtensions* GetSettingsExtensions(SettingsInterface* store) {
  if (store == nullptr || store != SettingsInterface::GetSettingsSharedObject()) return nullptr;
  static sqlite_extensions* const extensions = new sqlite_extensions(*store);  // never destroyed, as the store
  return extensions;
}

}  // namespace Settings
