// Folds the write-ahead log into the database file right after each commit, on a thread and
// through a connection of its own: so that the file alone holds every committed write,
// without a caller waiting for the fold's two disk syncs (unless it asks to, finish()), and
// the commits of a burst are folded together. The fold is passive: it never waits for a
// reader or a writer.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace hlv::settings_store {

class log_folder {
 public:
  explicit log_folder(std::string path) : path_(std::move(path)) {}
  ~log_folder() { stop(); }
  log_folder(const log_folder&) = delete;
  log_folder& operator=(const log_folder&) = delete;

  // A write committed: fold it soon. The first request starts the thread.
  void request();
  // Waits, at most `timeout`, until every write requested so far is folded: true when the
  // fold left the whole log in the file. At once when that is so already, or when no thread
  // runs (nothing was requested, or stop() folded it all). Unlike the others, may be called
  // beside stop().
  bool finish(std::chrono::milliseconds timeout);
  // Folds what was requested, then ends the thread and its connection; a later request
  // starts them again. In a child of fork() it leaves the parent's thread alone.
  void stop();

 private:
  void run();

  std::string path_;
  std::mutex lock_;
  std::condition_variable wake_;
  std::condition_variable folded_;
  bool requested_ = false;
  bool stopping_ = false;
  std::uint64_t requests_ = 0;  // requests so far
  std::uint64_t folds_ = 0;     // the requests that the last fold ended began before it
  bool whole_ = true;           // the last fold left the whole log in the file
  bool running_ = false;        // the thread runs (finish() may be called beside stop())
  std::thread thread_;
  pid_t owner_ = 0;  // the process whose thread thread_ is
};

}  // namespace hlv::settings_store
