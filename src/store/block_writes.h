// The blocks one operation stores: each a store's configuration with the signature it came
// with. Through the settings store's WriteBlocks when it offers it (settings_extensions.h): in
// batches, many blocks to a transaction, the document handed over parsed. Else one by one
// through AddBlockToList and SetSignature, the previous block put back should the signature be
// refused. Either way each block is stored whole with its signature or not at all, and the same
// blocks in the same order, so the settings store ends up holding the same thing.
//
// A batch is written once it holds enough blocks or its first has waited long enough, and by
// flush(); nothing is held across a request, and a block waits in memory only (a process that
// dies meanwhile leaves the store's previous block, whole). Each block's outcome reaches its
// `done` in the order of save(), at the latest when flush() returns.
//
// One operation's own thread only.
#pragma once

#include <cpprest/json.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <vector>

#include "src/operation/operation_context.h"
#include "zrn/payload.h"
#include "zrn/wide_text.h"

namespace Settings {
class SettingsInterface;
class SettingsExtensions;
}  // namespace Settings

namespace ZRNConfigManager {

class block_writes {
 public:
  // What a refused block means for the blocks saved after it.
  enum class on_refusal {
    keep_going,  // each is written all the same (a synchronisation: each store on its own)
    stop,        // none is written, and their `done` is never called (a bootstrap's stores go together)
  };
  // `extensions`: the settings store's, or null for its operations alone.
  block_writes(Settings::SettingsInterface& store, Settings::SettingsExtensions* extensions,
               operation_context& context, on_refusal refusal);
  // Writes what is still queued.
  ~block_writes();
  block_writes(const block_writes&) = delete;
  block_writes& operator=(const block_writes&) = delete;

  // Queues the store's block: the document and signature of `answer`, which are taken from it.
  // done(true) once stored, done(false) when the settings store refused it (traced, and noted
  // in the operation's account either way).
  void save(const wide_string& store_url, payload& answer, std::function<void(bool stored)> done = {});
  // Writes every block queued.
  void flush();
  // False once the settings store refused a block.
  bool all_stored() const { return all_stored_; }

 private:
  struct queued {
    wide_string store_url;
    wide_string block_name;
    web::json::value document;
    bool has_signature = false;
    wide_string signature;
    std::function<void(bool)> done;
  };

  void write_together();
  bool write_alone(queued& block);
  void settle(queued& block, bool stored);

  Settings::SettingsInterface& store_;
  Settings::SettingsExtensions* extensions_;
  operation_context& context_;
  const on_refusal refusal_;
  std::vector<queued> queue_;
  std::chrono::steady_clock::time_point first_queued_;
  bool all_stored_ = true;
  bool stopped_ = false;  // a block was refused under on_refusal::stop
};

}  // namespace ZRNConfigManager
