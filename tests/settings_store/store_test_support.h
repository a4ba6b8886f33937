// What the settings store tests share: the helper process, file bytes, the process's store.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/temporary_folder.h"

extern char** environ;

namespace store_test {

inline std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The helper program running with HLV_SETTINGS_STORE = store_file, its stdin and stdout
// connected to us.
class helper_process {
 public:
  helper_process(const std::string& store_file, std::vector<std::string> arguments) {
    int to_child[2], from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    arguments.insert(arguments.begin(), SETTINGS_STORE_HELPER);
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = {"HLV_SETTINGS_STORE=" + store_file, "HLV_SETTINGS_BUSY_TIMEOUT_MS=10000"};
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    int failed = posix_spawn(&pid_, SETTINGS_STORE_HELPER, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(to_child[0]);
    close(from_child[1]);
    input_ = to_child[1];
    output_ = fdopen(from_child[0], "r");
    if (failed) throw std::runtime_error("posix_spawn failed");
  }
  ~helper_process() {
    if (input_ >= 0) close(input_);
    if (output_) fclose(output_);
    if (pid_ > 0) wait_for_exit();
  }
  helper_process(const helper_process&) = delete;
  helper_process& operator=(const helper_process&) = delete;

  // The next line the helper prints, without its newline; empty at the end.
  std::string read_line() {
    std::string line;
    for (int c; (c = fgetc(output_)) != EOF && c != '\n';) line.push_back(static_cast<char>(c));
    return line;
  }
  void kill_now() { kill(pid_, SIGKILL); }
  // The wait status.
  int wait_for_exit() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  FILE* output_ = nullptr;
};

}  // namespace store_test

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "src/outside/settings_interface.h"

namespace store_test {

#ifndef STORE_TEST_BUSY_TIMEOUT_MS
#define STORE_TEST_BUSY_TIMEOUT_MS "10000"
#endif

// The process's store, in a database of a temporary folder. The variables are set before
// the store's first call, since the store reads them when it opens.
inline const std::string& store_file() {
  static hlv::testing::temporary_folder folder("hlv-settings");
  static const std::string file = [] {
    auto path = folder.file("nested/settings.db");
    setenv("HLV_SETTINGS_STORE", path.c_str(), 1);
    setenv("HLV_SETTINGS_BUSY_TIMEOUT_MS", STORE_TEST_BUSY_TIMEOUT_MS, 1);
    return path;
  }();
  return file;
}

inline Settings::SettingsInterface* store() {
  store_file();
  return Settings::SettingsInterface::GetSettingsSharedObject();
}

// A second connection of our own to the store's file.
class raw_connection {
 public:
  explicit raw_connection(const std::string& file) {
    if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("cannot open " + file);
  }
  ~raw_connection() { sqlite3_close(db_); }
  raw_connection(const raw_connection&) = delete;
  raw_connection& operator=(const raw_connection&) = delete;
  int execute(const std::string& sql) { return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr); }

 private:
  sqlite3* db_ = nullptr;
};

// Opens the process's store and removes everything it holds.
inline void empty_store() {
  ASSERT_EQ(0, store()->InitSettingsOrder(1));
  raw_connection raw(store_file());
  ASSERT_EQ(SQLITE_OK, raw.execute("DELETE FROM feature_flags; DELETE FROM module_values; DELETE FROM blocks;"
                                   "DELETE FROM path_mappings; DELETE FROM public_key;"));
}

// Each test starts from an empty store.
class emptied_store : public ::testing::Test {
 protected:
  void SetUp() override { empty_store(); }
  Settings::SettingsInterface* s = store();
};

}  // namespace store_test
