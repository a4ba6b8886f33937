// Connections of their own that read blocks beside the store's writer: with the log beside the
// file, a reader never waits for a writer, of this process or another, nor a writer for it.
// Each read borrows an idle connection or opens one; a few stay open for the next reads. They
// see every write committed before the read begins.
//
// Threads: any number of reads at once; the lock guards the idle connections only and is
// never held across a read.
#pragma once

#include <sqlite3.h>
#include <sys/types.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "src/outside/settings_interface.h"

namespace hlv::settings_store {

class block_readers {
 public:
  block_readers() = default;
  ~block_readers() { close_all(); }
  block_readers(const block_readers&) = delete;
  block_readers& operator=(const block_readers&) = delete;

  // The file to read from now on: the store's, once its own connection has opened it (and so
  // checked that it is the store's). Readers of another file are closed.
  void use_file(const std::string& path, int busy_timeout_ms);
  // The block, or not_found, or the store's code of a read that failed; nothing when no reader
  // can read yet (no file given, or none could be opened): the caller then reads another way.
  std::optional<int> read(const std::string& list_path, const std::string& name,
                          Settings::SettingsInterface::BlockRecord* block);
  // Ends every idle connection (a borrowed one ends when it comes back).
  void close_all();

 private:
  struct reader {
    sqlite3* connection = nullptr;
    sqlite3_stmt* statement = nullptr;
    pid_t opener = 0;
    std::string path;
  };
  std::optional<reader> borrow();
  void give_back(reader used);
  static void close(reader& used);

  // Idle readers kept at most: one for each store fetched at once, by default.
  static constexpr std::size_t kept = 8;

  std::mutex lock_;
  std::string path_;
  int busy_timeout_ms_ = 0;
  std::vector<reader> idle_;
};

}  // namespace hlv::settings_store
