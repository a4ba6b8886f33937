// Set-up and tear-down, ticks and forced synchronisations from different threads at once,
// through the config manager facade: meant to run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/exports/facade_access.h"
#include "tests/polling/controlled_processor.h"
#include "tests/support/thread_count.h"
#include "zrn/config_manager.h"
#include "zrn/config_manager_interface.h"

namespace ZRNConfigManager::testing {
namespace {

using facade_under_test = config_manager_interface_internals;

TEST(PollingConcurrency, SetupTeardownTicksAndForcedSyncsOverlap) {
  recording_manager manager;
  manager.set_due(true, true);
  controlled_processor processor(&manager, "Shared ZRN Thread");
  facade_under_test facade(&manager, &processor);

  constexpr int rounds = 50;
  std::atomic<bool> done{false};
  std::thread ticker([&] {
    while (!done) {
      processor.ticks().fire();
      std::this_thread::yield();
    }
  });
  std::thread forcer([&] {
    std::set<wide_string> stores{u"https://a.example:443"};
    for (int i = 0; i < rounds * 4; ++i) EXPECT_EQ(facade.force_sync(&stores), 0);
  });
  for (int round = 0; round < rounds; ++round) {
    facade.setup_update_processor();
    facade.setup_update_processor();
    facade.teardown_update_processor();
  }
  forcer.join();
  facade.setup_update_processor();
  const int syncs_before = manager.sync_count();
  manager.await_syncs(syncs_before + 1);  // still ticking and synchronising after all that
  done = true;
  ticker.join();
  facade.teardown_update_processor();
  EXPECT_FALSE(processor.running());
  EXPECT_EQ(manager.forced_count(), rounds * 4);
}

// Set-up and tear-down from many threads at once, through the exported functions and the
// shared processor with its real timer: no thread is lost or left behind, and the process
// survives (an unserialised start could overwrite a running worker, whose thread object
// then ends the process when destroyed).
TEST(PollingConcurrency, ManyThreadsStartingAndStoppingAtOnceLeaveNoWorker) {
  config_manager_interface* facade = _initialiseConfigManagerObject();
  ASSERT_NE(facade, nullptr);
  // One round first: a sanitizer's runtime starts a thread of its own with the first thread.
  HlvSetupUpdateProcessor();
  HlvTeardownUpdateProcessor();
  const int threads_before = hlv::testing::threads_of_this_process();

  constexpr int callers = 16;
  constexpr int rounds = 25;
  std::mutex gate_mutex;
  std::condition_variable gate;
  bool open = false;
  std::vector<std::thread> threads;
  for (int caller = 0; caller < callers; ++caller)
    threads.emplace_back([&, caller] {
      {
        std::unique_lock<std::mutex> lock(gate_mutex);
        gate.wait(lock, [&] { return open; });
      }
      for (int round = 0; round < rounds; ++round) {
        if ((caller + round) % 2 == 0) HlvSetupUpdateProcessor();
        else HlvTeardownUpdateProcessor();
      }
    });
  {
    std::lock_guard<std::mutex> lock(gate_mutex);
    open = true;
  }
  gate.notify_all();
  for (std::thread& thread : threads) thread.join();

  HlvTeardownUpdateProcessor();
  // At most: a thread of the warm-up round may still have been listed when they were counted.
  EXPECT_LE(hlv::testing::threads_settled_at(threads_before), threads_before);
  // Stopped: there is no worker left to stop.
  EXPECT_FALSE(config_manager_interface_internals::processor_of(*facade)->stop());
}

}  // namespace
}  // namespace ZRNConfigManager::testing
