// The controller enables, re-levels and disables the provider while statements run on other
// threads. Meant to run under ThreadSanitizer: the statements read the control record that
// the controller's callback writes, so its fields must be atomics.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/tracing/trace_capture.h"
#include "src/base/tracing.h"

namespace ZRNConfigManager::tracing {
namespace {

using hlv::tracing::capture_session;

TEST(TracingConcurrency, StatementsRunWhileTheControllerTogglesThem) {
  capture_session capture(provider_control_guid());
  constexpr int emitters = 4;
  constexpr int statements = 20000;
  std::atomic<int> finished{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < emitters; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < statements; ++i) ZRN_TRACE(3, payload, 20, "statement {0:d} of thread {1:d}", i, t);
      ++finished;
    });
  for (int round = 0; finished.load() < emitters; ++round) {
    capture.enable(round % 2 == 0 ? 3 : 4, 1);
    capture.enable(2, round % 3 == 0 ? 0 : 1);
    capture.disable();
  }
  for (std::thread& thread : threads) thread.join();

  // Disabled at the end: nothing more is sent, and everything sent was whole.
  const std::size_t sent = capture.records().size();
  ZRN_TRACE(3, payload, 20, "statement {0:d} of thread {1:d}", 0, emitters);
  EXPECT_EQ(capture.records().size(), sent);
  for (const auto& record : capture.records()) {
    EXPECT_EQ(record.message_number, 20);
    ASSERT_EQ(record.args.size(), 2u);
  }
}

}  // namespace
}  // namespace ZRNConfigManager::tracing
