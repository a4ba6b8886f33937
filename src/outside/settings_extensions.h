// What a settings store may offer beyond its operations, found at run time: the writes of many
// blocks in one transaction, a reader that never waits for the store's writer, and a wait for
// the file itself to hold what was written. The module works alike without them, through the
// operations of settings_interface.h (GetBlock among them) alone, and stores the same thing;
// it is only slower.
//
// A store that offers them defines Settings::GetSettingsExtensions; the declaration below is
// weak, so a store that does not define it links all the same, and the function's address is
// then null (ExtensionsOf below asks so).
//
// Threads: every operation may be called from any thread at any time.
#pragma once

#include <cpprest/json.h>

#include <string>
#include <vector>

#include "src/outside/settings_interface.h"

namespace Settings {

// One block to write: the document stored as the serialisation of the parsed value (so the
// store need not parse it again to know it is one JSON value), with the signature it came with.
struct BlockWrite {
  wide_string list_path;
  wide_string name;
  const web::json::value* document = nullptr;  // the caller's, read during the call only
  bool has_signature = false;
  wide_string signature;
};

class SettingsExtensions {
 public:
  // Writes every block with its signature (or with none: has_signature false), replacing a
  // block of that name and list, in one transaction; each block in a savepoint of its own.
  // (*results)[i] receives block i's code: 0 written, or why the store refused it (the rules
  // of AddBlockToList: bad_argument for a name or list it does not take, or what failed), in
  // which case that block alone keeps what it held before. The result is 0 when the
  // transaction committed; anything else (busy, read_only, storage_failure, ...) means that
  // nothing of the call was written, and every result is that code. So the blocks before a
  // refused one keep their new content, or, when the whole write fails, every block its old.
  virtual int WriteBlocks(const std::vector<BlockWrite>& blocks, std::vector<int>* results) = 0;

  // GetBlock, through a reader that never waits for this store's writer (with a log beside the
  // file, readers and a writer go side by side): it sees every write committed before the call.
  virtual int ReadBlock(wide_string list_path, wide_string block_name, SettingsInterface::BlockRecord* block) = 0;

  // Waits until every write committed so far by this process is held by the file itself, so
  // that a copy of the file alone, taken next, holds it. 0; busy when part of the log could not
  // be folded yet (a reader of another process still reading an older state, or the fold
  // taking longer than the busy timeout): that part follows at a later fold.
  virtual int FinishFolding() = 0;

 protected:
  ~SettingsExtensions() = default;
};

// The extensions of `store`, never released; null when it offers none.
__attribute__((weak, visibility("default"))) SettingsExtensions* GetSettingsExtensions(SettingsInterface* store);

// What the module calls: GetSettingsExtensions when the store's library defines it, else null.
inline SettingsExtensions* ExtensionsOf(SettingsInterface& store) {
  return GetSettingsExtensions != nullptr ? GetSettingsExtensions(&store) : nullptr;
}

}  // namespace Settings
