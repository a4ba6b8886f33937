#include "src/store/block_writes.h"

#include <exception>
#include <utility>

#include "src/base/tracing.h"
#include "src/outside/settings_extensions.h"
#include "src/outside/settings_interface.h"
#include "src/util/store_blocks.h"
#include "src/util/text_conversions.h"
#include "zrn/return_codes.h"

namespace ZRNConfigManager {
namespace {

// A transaction for this many blocks at most, and a block waits this long at most for the
// blocks that follow it: a batch then stays a few hundred KiB, and the file is never far
// behind what the operation has settled.
constexpr std::size_t blocks_per_batch = 64;
constexpr std::chrono::milliseconds longest_wait{50};

constexpr unsigned int managed = Settings::selectors::managed;

}  // namespace

block_writes::block_writes(Settings::SettingsInterface& store, Settings::SettingsExtensions* extensions,
                           operation_context& context, on_refusal refusal)
    : store_(store), extensions_(extensions), context_(context), refusal_(refusal) {}

block_writes::~block_writes() {
  try {
    flush();
  } catch (const std::exception& error) {
    ZRN_TRACE(1, config_store_manager, 424, "blocks left unwritten: {0:s}", std::string(error.what()));
  }
}

void block_writes::save(const wide_string& store_url, payload& answer, std::function<void(bool)> done) {
  if (stopped_) return;
  queued block;
  block.store_url = store_url;
  block.block_name = to_wide(saved_block_name(to_utf8(store_url)));
  block.document = std::move(answer.value);
  block.has_signature = answer.has_signature();
  block.signature = std::move(answer.signature);
  block.done = std::move(done);
  if (queue_.empty()) first_queued_ = std::chrono::steady_clock::now();
  queue_.push_back(std::move(block));
  if (extensions_ == nullptr || queue_.size() >= blocks_per_batch ||
      std::chrono::steady_clock::now() - first_queued_ >= longest_wait)
    flush();
}

void block_writes::flush() {
  if (queue_.empty()) return;
  if (extensions_ != nullptr) {
    write_together();
  } else {
    for (queued& block : queue_) {
      if (stopped_) break;
      settle(block, write_alone(block));
    }
  }
  queue_.clear();
}

void block_writes::write_together() {
  std::size_t next = 0;
  while (next < queue_.size() && !stopped_) {
    std::vector<Settings::BlockWrite> blocks;
    for (std::size_t i = next; i < queue_.size(); ++i) {
      Settings::BlockWrite write;
      write.list_path = Settings::names::store_block_list;
      write.name = queue_[i].block_name;
      write.document = &queue_[i].document;
      write.has_signature = queue_[i].has_signature;
      write.signature = queue_[i].signature;
      blocks.push_back(std::move(write));
    }
    std::vector<int> results;
    const int code = extensions_->WriteBlocks(blocks, &results);
    if (code != 0 || results.empty() || results.size() > blocks.size()) {
      // Nothing of the transaction was kept: every block keeps what it held.
      ZRN_TRACE(1, config_store_manager, 422, "settings store refused {0:d} blocks written together (code {1:d})",
                static_cast<std::int32_t>(blocks.size()), code);
      for (std::size_t i = next; i < queue_.size() && !stopped_; ++i) settle(queue_[i], false);
      return;
    }
    for (const int result : results) {
      if (result != 0)
        ZRN_TRACE(1, config_store_manager, 425, "settings store refused block {1:w} of {0:w} written with others (code {2:d})",
                  queue_[next].store_url, queue_[next].block_name, result);
      settle(queue_[next++], result == 0);
    }
    // The blocks after a refused one were not written; a batch that went on writes them now.
  }
}

bool block_writes::write_alone(queued& block) {
  const wide_string document = to_wide(block.document.serialize());
  // Kept to be put back should the new document's signature not be stored with it.
  Settings::SettingsInterface::BlockRecord previous;
  const int read = store_.GetBlock(Settings::names::store_block_list, block.block_name, &previous);
  if (read != 0 && read != codes::settings_not_found) {
    ZRN_TRACE(1, config_store_manager, 406, "block {0:w} could not be read before replacing it (code {1:d})",
              block.block_name, read);
    return false;
  }
  const int added = store_.AddBlockToList(managed, Settings::scopes::block_list, Settings::names::store_block_list,
                                          block.block_name, Settings::replace_block, document);
  if (added != 0) {
    ZRN_TRACE(1, config_store_manager, 206, "settings store refused block {1:w} of {0:w} (code {2:d})",
              block.store_url, block.block_name, added);
    return false;
  }
  const int stored = block.has_signature ? store_.SetSignature(managed, block.block_name, block.signature) : 0;
  if (block.has_signature)
    ZRN_TRACE(3, config_store_manager, 208, "signature of block {0:w} stored with code {1:d}", block.block_name, stored);
  if (stored == 0) return true;
  // A document without the signature it came with is not what the service published.
  ZRN_TRACE(1, config_store_manager, 407, "signature of block {0:w} refused (code {1:d}); the previous block is put back",
            block.block_name, stored);
  int restored = 0;
  if (read == codes::settings_not_found) {
    restored = store_.RemoveBlocks(managed, block.store_url);
  } else {
    restored = store_.AddBlockToList(managed, Settings::scopes::block_list, Settings::names::store_block_list,
                                     block.block_name, Settings::replace_block, previous.json_text);
    if (restored == 0 && previous.has_signature) restored = store_.SetSignature(managed, block.block_name, previous.signature);
  }
  if (restored != 0)
    ZRN_TRACE(1, config_store_manager, 408, "block {0:w} could not be put back (code {1:d})", block.block_name, restored);
  return false;
}

void block_writes::settle(queued& block, bool stored) {
  if (stored) {
    ZRN_TRACE(3, config_store_manager, 207, "configuration stored: {0:w} (signed: {1:d})",
              to_wide(block.document.serialize()), static_cast<std::int32_t>(block.has_signature));
    context_.outcomes().note_stored(block.store_url);
  } else {
    all_stored_ = false;
    stopped_ = refusal_ == on_refusal::stop;
    context_.outcomes().note_write_refused(block.store_url);
  }
  if (block.done) block.done(stored);
}

}  // namespace ZRNConfigManager
