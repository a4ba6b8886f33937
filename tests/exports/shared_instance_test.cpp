// The real shared facades, as the module makes them on first use, with the real managers
// over the in-memory settings store.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/exports/facade_access.h"
#include "tests/support/settings_double/settings_double.h"
#include "tests/support/thread_count.h"
#include "zrn/config_manager.h"

namespace ZRNConfigManager {
namespace {

using hlv::testing::threads_of_this_process;
using hlv::testing::threads_settled_at;

// Starts `threads` callers of `initialise` together and returns what each one received.
template <typename Initialise>
auto race(int threads, Initialise initialise) {
  // These locals are captured by reference in every caller, which is sound only because all
  // threads are joined before the function returns.
  std::mutex mutex;
  std::condition_variable go;
  bool released = false;
  // Sized before any thread starts, so each caller writes its own element without a lock and
  // nothing reallocates. An `initialise` returning bool would break this, since std::vector<bool>
  // packs neighbouring elements together.
  std::vector<decltype(initialise())> results(threads);
  std::vector<std::thread> callers;
  for (int i = 0; i < threads; ++i)
    callers.emplace_back([&, i] {
      {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate covers a thread that arrives after notify_all: it sees `released` already
        // true and goes on instead of waiting forever.
        go.wait(lock, [&] { return released; });
      }
      results[i] = initialise();
    });
  {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
  }
  go.notify_all();
  // Joining also makes every write to `results` visible here before it is returned.
  for (std::thread& caller : callers) caller.join();
  return results;
}

namespace store = hlv::settings_double;

TEST(SharedFacades, CallersRacingOnFirstUseAllReceiveTheOneInstance) {
  // Each manager connects to the settings store once, so the calls count the managers made.
  const bool fresh = ftu_processor_interface::p_ftu_processor_interface == nullptr &&
                     config_manager_interface::p_config_manager_interface == nullptr;
  // Only the difference from this count is compared, so calls made earlier in the process do not
  // matter.
  const int managers_before = store::call_count("InitSettingsOrder");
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
  // The shared facades outlive a test, so if an earlier one made them, the races above create no
  // manager and the count would not move. On a fresh process it rises by 2, one manager for each
  // facade, however many of the 16 callers collided.
  if (fresh) {
    EXPECT_EQ(store::call_count("InitSettingsOrder") - managers_before, 2);
  }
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
  // The facade is made before the baseline is taken, so that its creation cannot shift the thread
  // count.
  _initialiseConfigManagerObject();
  const int threads_before = threads_of_this_process();
  HlvTeardownUpdateProcessor();  // not running: nothing to do
  EXPECT_EQ(threads_settled_at(threads_before), threads_before);
  // The second round shows that the processor can start again after a teardown. Within a round the
  // repeated setup must add nothing: a second worker and timer could bring the count to baseline +
  // 4, over the limit of + 2.
  for (int round = 0; round < 2; ++round) {
    HlvSetupUpdateProcessor();
    HlvSetupUpdateProcessor();
    // A worker and a timer; the timer is started by the worker, so it may still be coming.
    EXPECT_GE(threads_of_this_process(), threads_before + 1);
    EXPECT_LE(threads_of_this_process(), threads_before + 2);
    HlvTeardownUpdateProcessor();
    EXPECT_EQ(threads_settled_at(threads_before), threads_before);
  }
}

class SharedFacadesOverTheStore : public ::testing::Test {
 protected:
  // The store's contents are shared by the whole process, so they are cleared on both sides of
  // each test.
  void SetUp() override { store::reset(); }
  void TearDown() override { store::reset(); }
};

TEST_F(SharedFacadesOverTheStore, OverrideWinsUntilRemovedThenTheServiceIntervalHolds) {
  store::set_numeric(store::utf8(Settings::names::module_values), store::utf8(Settings::names::polling_interval),
                     21600000);
  int interval = 0;
  EXPECT_EQ(HlvOverridePollingInterval(60000), 0);
  EXPECT_EQ(HlvGetPollingInterval(&interval), 0);
  EXPECT_EQ(interval, 60000);
  EXPECT_EQ(HlvRemoveOverridePollingInterval(), 0);
  EXPECT_EQ(HlvGetPollingInterval(&interval), 0);
  EXPECT_EQ(interval, 21600000);
  // With the store made to fail the write, the export must answer 1.
  store::fail("SetNumeric", 1, store::codes::storage_failure);
  EXPECT_EQ(HlvOverridePollingInterval(60000), 1);
}

TEST_F(SharedFacadesOverTheStore, LastSyncComesBackAsFifteenCharactersOrAnEmptyText) {
  zrn_wchar buffer[32];
  // The non-zero fill makes the check of buffer[0] meaningful: a zero there can only have been
  // written by the call.
  std::fill(std::begin(buffer), std::end(buffer), zrn_wchar(0xAAAA));
  EXPECT_EQ(HlvGetLastSync(buffer, 32), store::codes::not_found);
  EXPECT_EQ(buffer[0], 0);
  store::set_string(store::utf8(Settings::names::module_values), store::utf8(Settings::names::last_sync),
                    "20240101T060000");
  // The text has 8 + 1 + 6 = 15 characters, so 16 elements hold it exactly with its terminator,
  // while 15 are one too few and must give 1 and an empty text.
  EXPECT_EQ(HlvGetLastSync(buffer, 16), 0);
  EXPECT_EQ(wide_string(buffer), u"20240101T060000");
  EXPECT_EQ(HlvGetLastSync(buffer, 15), 1);
  EXPECT_EQ(buffer[0], 0);
}

TEST_F(SharedFacadesOverTheStore, StoreUrlBeforeAnyClaimantReportsNoClaimantWithEmptyTexts) {
  // Only the first element gets the marker, the rest start as zero; that is enough, as only the
  // first is checked.
  zrn_wchar url[64] = {0xAAAA};
  zrn_wchar message[128] = {0xAAAA};
  EXPECT_EQ(HlvGetStoreURL(url, 64, message, 128), codes::no_claimant);
  EXPECT_EQ(url[0], 0);
  EXPECT_EQ(message[0], 0);
}

}  // namespace
}  // namespace ZRNConfigManager
