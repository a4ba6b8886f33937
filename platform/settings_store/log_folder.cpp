#include "platform/settings_store/log_folder.h"

#include <pthread.h>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

namespace hlv::settings_store {

void log_folder::request() {
  std::lock_guard<std::mutex> guard(lock_);
  requested_ = true;
  ++requests_;
  if (!thread_.joinable()) {
    owner_ = getpid();
    running_ = true;
    // The store's own thread takes none of the process's signals: they stay for the threads
    // the process means them for (a tool waiting for Ctrl-C, for one).
    sigset_t every_signal, previous;
    sigfillset(&every_signal);
    pthread_sigmask(SIG_SETMASK, &every_signal, &previous);
    thread_ = std::thread([this] { run(); });
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }
  wake_.notify_one();
}

bool log_folder::finish(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> guard(lock_);
  if (!running_ || getpid() != owner_) return true;
  if (folds_ >= requests_) {
    if (whole_) return true;  // every commit folded, and the log emptied into the file
    // The last fold left part of the log (a reader of another process held it): again.
    ++requests_;
    requested_ = true;
    wake_.notify_one();
  }
  // The fold under way or due began after every commit requested so far. A fold never waits
  // for a reader or a writer, and a thread told to stop folds what was requested first; so the
  // bound only matters when the disk itself stalls.
  const std::uint64_t wanted = requests_;
  return folded_.wait_for(guard, timeout, [&] { return folds_ >= wanted; }) && whole_;
}

void log_folder::stop() {
  if (thread_.joinable() && getpid() != owner_) {
    // A child of fork(): the thread is the parent's and its lock may be held there; the
    // thread object is dropped without joining anything.
    new std::thread(std::move(thread_));
    return;
  }
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!thread_.joinable()) return;
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
  std::lock_guard<std::mutex> guard(lock_);
  stopping_ = false;
}

void log_folder::run() {
  sqlite3* connection = nullptr;
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    wake_.wait(guard, [this] { return requested_ || stopping_; });
    if (!requested_) break;  // stopping, and everything requested is folded
    requested_ = false;
    const std::uint64_t taken = requests_;
    guard.unlock();
    // The file exists and is the store's: opened without creating, and only ever folded.
    // A first read finds the log: until then the connection knows nothing to fold.
    if (connection == nullptr &&
        (sqlite3_open_v2(path_.c_str(), &connection, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK ||
         sqlite3_exec(connection, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr) != SQLITE_OK)) {
      sqlite3_close_v2(connection);
      connection = nullptr;
    }
    // Its failure loses nothing: the writes are committed, and the next fold or the end of
    // the store's connection folds them.
    int in_log = -1, folded = -1;
    const bool whole = connection != nullptr &&
                       sqlite3_wal_checkpoint_v2(connection, nullptr, SQLITE_CHECKPOINT_PASSIVE, &in_log, &folded) ==
                           SQLITE_OK &&
                       folded == in_log;
    guard.lock();
    folds_ = taken;
    whole_ = whole;
    folded_.notify_all();
  }
  running_ = false;
  guard.unlock();
  sqlite3_close_v2(connection);
}

}  // namespace hlv::settings_store
