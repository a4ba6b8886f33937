// How many threads this process has, for tests that check nothing is left running.
#pragma once

#include <dirent.h>

#include <chrono>
#include <thread>

namespace hlv::testing {

inline int threads_of_this_process() {
  int count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(tasks))
      if (entry->d_name[0] != '.') ++count;
    closedir(tasks);
  }
  return count;
}

// A joined thread can stay listed in /proc for a moment after join returns (the kernel wakes
// the joiner before it removes the task), so a count after joins is awaited, within a bound.
inline int threads_settled_at(int expected) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int count = threads_of_this_process();
  while (count != expected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    count = threads_of_this_process();
  }
  return count;
}

}  // namespace hlv::testing
