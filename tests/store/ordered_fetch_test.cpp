// The one concurrent step of the store operations: fetches side by side, results applied in
// order on the calling thread. Meant to run under ThreadSanitizer.
#include "src/store/ordered_fetch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace ZRNConfigManager {
namespace {

TEST(OrderedFetch, AppliesEveryResultInOrderOnTheCallingThreadWithBoundedParallelism) {
  for (int parallelism : {1, 2, 8}) {
    SCOPED_TRACE(parallelism);
    constexpr std::size_t count = 200;
    std::vector<int> results(count, 0);
    std::atomic<int> running{0}, most_running{0};
    std::vector<std::size_t> applied;
    const auto caller = std::this_thread::get_id();
    fetch_in_order(
        count, parallelism,
        [&](std::size_t i) {
          const int now = ++running;
          int seen = most_running.load();
          while (now > seen && !most_running.compare_exchange_weak(seen, now)) {
          }
          if (i % 7 == 0) std::this_thread::yield();  // finish out of order
          results[i] = static_cast<int>(i) * 2;
          --running;
        },
        [&](std::size_t i) {
          EXPECT_EQ(std::this_thread::get_id(), caller);
          EXPECT_EQ(results[i], static_cast<int>(i) * 2);  // its fetch is done before
          applied.push_back(i);
        });
    ASSERT_EQ(applied.size(), count);
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(applied[i], i);
    EXPECT_LE(most_running.load(), parallelism);
  }
}

// The kept threads may do every fetch of a small call before the last of them is handed its
// job; none of those fetches may then run again on the calling thread.
TEST(OrderedFetch, EachFetchRunsOnceWhenTheKeptThreadsFinishFirst) {
  for (int call = 0; call < 2000; ++call) {
    std::atomic<int> fetches{0};
    int applied = 0;
    fetch_in_order(
        2, 8, [&](std::size_t) { ++fetches; }, [&](std::size_t) { ++applied; });
    ASSERT_EQ(fetches.load(), 2) << "call " << call;
    ASSERT_EQ(applied, 2) << "call " << call;
  }
}

TEST(OrderedFetch, SerialFetchesEachBeforeApplyingIt) {
  std::vector<std::string> steps;
  fetch_in_order(
      3, 1, [&](std::size_t i) { steps.push_back("fetch " + std::to_string(i)); },
      [&](std::size_t i) { steps.push_back("apply " + std::to_string(i)); });
  EXPECT_EQ(steps, (std::vector<std::string>{"fetch 0", "apply 0", "fetch 1", "apply 1", "fetch 2", "apply 2"}));
}

TEST(OrderedFetch, AFailedFetchIsThrownInPlaceOfItsApplyAndEveryThreadEnds) {
  std::vector<std::size_t> applied;
  EXPECT_THROW(fetch_in_order(
                   50, 4,
                   [&](std::size_t i) {
                     if (i == 10) throw std::runtime_error("fetch failed");
                   },
                   [&](std::size_t i) { applied.push_back(i); }),
               std::runtime_error);
  EXPECT_EQ(applied.size(), 10u);
  EXPECT_THROW(fetch_in_order(
                   50, 4, [](std::size_t) {},
                   [](std::size_t i) {
                     if (i == 3) throw std::logic_error("apply failed");
                   }),
               std::logic_error);
}

}  // namespace
}  // namespace ZRNConfigManager
