// The settings store's extensions (src/outside/settings_extensions.h) over the double's
// memory, for the tests that link them (zrn_add_test ... SETTINGS_DOUBLE_EXTENDED); a test that
// links the double alone has a store of the operations only, whose extensions are null.
//
// Each block of WriteBlocks is recorded as a call "WriteBlock" (list, name, document as
// serialised, signature or "(none)") and takes a fault armed for "WriteBlock", which refuses
// that block: the blocks before it are written, it and those after are not. A fault armed for
// "WriteBlocks" fails the whole call: nothing is written. ReadBlock (which answers as
// GetBlock) and FinishFolding record and take faults under their own names.
#include <string>
#include <vector>

#include "platform/settings_store/store_layout.h"
#include "src/outside/settings_extensions.h"
#include "src/util/text_conversions.h"
#include "tests/support/settings_double/double_state.h"

namespace Settings {
namespace {

namespace codes = hlv::settings_store::codes;
using hlv::settings_double::block_entry;
using hlv::settings_double::double_state;
using ZRNConfigManager::to_utf8;

class double_extensions final : public SettingsExtensions {
 public:
  int WriteBlocks(const std::vector<BlockWrite>& blocks, std::vector<int>* results) override {
    auto& s = hlv::settings_double::state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (results == nullptr) return codes::bad_argument;
    results->clear();
    int whole = s.take_fault("WriteBlocks");
    if (whole == 0 && s.read_only) whole = codes::read_only;
    s.calls.push_back({"WriteBlocks", {std::to_string(blocks.size())}, whole});
    if (whole != 0) return whole;
    // Written into a copy, kept only when the call succeeds: one transaction.
    auto lists = s.lists;
    for (const BlockWrite& write : blocks) {
      std::vector<std::string> arguments;
      int code = s.take_fault("WriteBlock");
      try {
        const std::string list = hlv::settings_store::canonical_path(to_utf8(write.list_path));
        const std::string name = to_utf8(write.name);
        const std::string document = write.document != nullptr ? write.document->serialize() : "";
        const std::optional<std::string> signature =
            write.has_signature ? std::optional<std::string>(to_utf8(write.signature)) : std::nullopt;
        arguments = {list, name, document, signature.value_or("(none)")};
        if (code == 0 && (list.empty() || !hlv::settings_store::is_valid_block_name(name) || write.document == nullptr))
          code = codes::bad_argument;
        if (code == 0) lists[list][name] = block_entry{document, signature};
      } catch (const std::exception&) {
        code = codes::bad_argument;
      }
      s.calls.push_back({"WriteBlock", arguments, code});
      results->push_back(code);
      if (code != 0) break;
    }
    s.lists = std::move(lists);
    return codes::success;
  }

  int ReadBlock(wide_string list_path, wide_string block_name, SettingsInterface::BlockRecord* block) override {
    auto& s = hlv::settings_double::state();
    std::lock_guard<std::mutex> guard(s.lock);
    int code = s.take_fault("ReadBlock");
    std::vector<std::string> arguments;
    try {
      const std::string list = hlv::settings_store::canonical_path(to_utf8(list_path));
      const std::string name = to_utf8(block_name);
      arguments = {list, name};
      if (code == 0 && block == nullptr) code = codes::bad_argument;
      if (code == 0) {
        auto found_list = s.lists.find(list);
        const block_entry* entry = nullptr;
        if (found_list != s.lists.end()) {
          auto found = found_list->second.find(name);
          if (found != found_list->second.end()) entry = &found->second;
        }
        if (entry == nullptr) {
          code = codes::not_found;
        } else {
          block->list_path = ZRNConfigManager::to_wide(list);
          block->name = ZRNConfigManager::to_wide(name);
          block->json_text = ZRNConfigManager::to_wide(entry->json_text);
          block->has_signature = entry->signature.has_value();
          block->signature = entry->signature ? ZRNConfigManager::to_wide(*entry->signature) : wide_string();
        }
      }
    } catch (const std::exception&) {
      code = codes::bad_argument;
    }
    s.calls.push_back({"ReadBlock", arguments, code});
    return code;
  }

  int FinishFolding() override {
    auto& s = hlv::settings_double::state();
    std::lock_guard<std::mutex> guard(s.lock);
    const int code = s.take_fault("FinishFolding");
    s.calls.push_back({"FinishFolding", {}, code});
    return code;
  }
};

}  // namespace

SettingsExtensions* GetSettingsExtensions(SettingsInterface* store) {
  if (store == nullptr) return nullptr;
  static double_extensions* const extensions = new double_extensions;
  return extensions;
}

}  // namespace Settings
