// The real shared facades, as the module makes them on first use.
#include <gtest/gtest.h>

#include <dirent.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/exports/facade_access.h"
#include "zrn/config_manager.h"

namespace ZRNConfigManager {
namespace {

int threads_of_this_process() {
  int count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(tasks))
      if (entry->d_name[0] != '.') ++count;
    closedir(tasks);
  }
  return count;
}

// Starts `threads` callers of `initialise` together and returns what each one received.
template <typename Initialise>
auto race(int threads, Initialise initialise) {
  std::mutex mutex;
  std::condition_variable go;
  bool released = false;
  std::vector<decltype(initialise())> results(threads);
  std::vector<std::thread> callers;
  for (int i = 0; i < threads; ++i)
    callers.emplace_back([&, i] {
      {
        std::unique_lock<std::mutex> lock(mutex);
        go.wait(lock, [&] { return released; });
      }
      results[i] = initialise();
    });
  {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
  }
  go.notify_all();
  for (std::thread& caller : callers) caller.join();
  return results;
}

TEST(SharedFacades, CallersRacingOnFirstUseAllReceiveTheOneInstance) {
  for (auto* result : race(8, [] { return _initialiseInterfaceObject(); })) {
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result, ftu_processor_interface::p_ftu_processor_interface);
  }
  for (auto* result : race(8, [] { return _initialiseConfigManagerObject(); })) {
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result, config_manager_interface::p_config_manager_interface);
  }
  EXPECT_EQ(ftu_processor_interface::get_ftu_processor_shared_object(), _initialiseInterfaceObject());
  EXPECT_EQ(config_manager_interface::get_config_manager_shared_object(), _initialiseConfigManagerObject());
}

TEST(SharedFacades, EachFacadeOwnsAManagerOfItsOwn) {
  config_store_manager* first_time = ftu_processor_interface_internals::manager_of(*_initialiseInterfaceObject());
  config_store_manager* steady = config_manager_interface_internals::manager_of(*_initialiseConfigManagerObject());
  ASSERT_NE(first_time, nullptr);
  ASSERT_NE(steady, nullptr);
  EXPECT_NE(first_time, steady);
  EXPECT_NE(config_manager_interface_internals::processor_of(*_initialiseConfigManagerObject()), nullptr);
}

TEST(SharedFacades, UpdateProcessorStartsOnceAndTearsDownWithoutWaitingOutItsTimer) {
  _initialiseConfigManagerObject();
  const int threads_before = threads_of_this_process();
  HlvTeardownUpdateProcessor();  // not running: nothing to do
  EXPECT_EQ(threads_of_this_process(), threads_before);
  for (int round = 0; round < 2; ++round) {
    HlvSetupUpdateProcessor();
    HlvSetupUpdateProcessor();
    // A worker and a timer; the timer is started by the worker, so it may still be coming.
    EXPECT_GE(threads_of_this_process(), threads_before + 1);
    EXPECT_LE(threads_of_this_process(), threads_before + 2);
    HlvTeardownUpdateProcessor();
    EXPECT_EQ(threads_of_this_process(), threads_before);
  }
}

}  // namespace
}  // namespace ZRNConfigManager
