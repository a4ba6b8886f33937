// The processor with the real store manager over the in-memory settings store and a set
// clock: a periodic synchronisation that reaches no store backs off, the ticks meanwhile
// say until when, and the attempt after the backoff asks the service again. Ticks are
// fired by hand and every wait is on an event.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/tracing/trace_capture.h"
#include "src/base/tracing.h"
#include "src/util/base64.h"
#include "src/util/utc_text.h"
#include "tests/polling/controlled_processor.h"
#include "tests/support/canned_requester.h"
#include "tests/support/engine_steps.h"
#include "tests/support/fake_clock/fake_clock.h"
#include "tests/support/settings_double/settings_double.h"
#include "zrn/trace_sources.h"

namespace ZRNConfigManager::testing {
namespace {

namespace store = hlv::settings_double;

constexpr std::int64_t six_in_the_morning = 1704067200 + 6 * 3600;  // 2024-01-01 06:00:00 UTC
const std::string path = "configManager";
const std::string store_url = "https://store-a.example:443";

// The real manager, telling the test when the worker has decided a tick (and synchronised,
// when it was due). The processor traces a decision after that, so a test reads a tick's
// trace only once the next tick has been decided.
class observed_manager : public config_store_manager {
 public:
  explicit observed_manager(IRequester* requester) : config_store_manager(requester) {}

  periodic_sync_decision decide_periodic_sync() override {
    const periodic_sync_decision decision = config_store_manager::decide_periodic_sync();
    if (decision.kind != periodic_sync_decision::due) tick_handled();
    return decision;
  }
  int run_periodic_sync() override {
    const int result = config_store_manager::run_periodic_sync();
    tick_handled();
    return result;
  }
  void await_ticks(int n) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return handled >= n; });
  }

 private:
  void tick_handled() {
    std::lock_guard<std::mutex> lock(mutex);
    ++handled;
    changed.notify_all();
  }
  std::mutex mutex;
  std::condition_variable changed;
  int handled = 0;
};

// The values of the processor's last trace with this number.
std::optional<std::vector<hlv::tracing::decoded_arg>> processor_trace(const hlv::tracing::capture_session& capture,
                                                                      std::uint16_t number) {
  const char* processor = trace_sources[static_cast<int>(tracing::trace_source::polling_processor)].guid;
  std::optional<std::vector<hlv::tracing::decoded_arg>> found;
  for (const auto& record : capture.records())
    if (record.message_number == number && hlv::tracing::to_string(record.source) == processor) found = record.args;
  return found;
}

TEST(PeriodicBackoff, AFailedTickBacksOffTheTicksSayUntilWhenAndTheNextAttemptAsksAgain) {
  store::reset();
  store::set_feature_flag("configManagerEnabled", true);
  store::set_numeric(path, "pollingInterval", 21600000);
  store::set_string(path, "zrnConfigLastSync", "20240101T000000");
  store::put_block(store::sites_list, store::block_name_for(store_url), "{\"tessary\":{}}");
  hlv::clock::set_fake_utc_seconds(six_in_the_morning);
  store_test::canned_requester requester;
  payload unreachable;
  unreachable.fetch_status = 0;
  requester.answer("/ads/root/url/" + base64url_encode(store_url) + "/product/tessary/os/windows/", unreachable);

  hlv::tracing::capture_session capture(tracing::provider_control_guid());
  capture.enable(3, 1);
  observed_manager manager(&requester);
  controlled_processor processor(&manager, "backoff");
  processor.start();

  processor.ticks().fire();
  manager.await_ticks(1);
  EXPECT_EQ(requester.paths().size(), 1u);
  const std::optional<std::string> next = store::string_value(path, "zrnConfigNextAttempt");
  ASSERT_TRUE(next.has_value());

  // The same minute again: no request.
  processor.ticks().fire();
  manager.await_ticks(2);
  EXPECT_EQ(requester.paths().size(), 1u);

  hlv::clock::set_fake_utc_seconds(utc_seconds_of(*next).value());
  processor.ticks().fire();
  manager.await_ticks(3);
  EXPECT_EQ(requester.paths().size(), 2u);
  EXPECT_EQ(store::numeric(path, "zrnConfigFailedSyncs"), 2);
  // The worker traced the second tick's decision before it took the third: why it waited.
  const auto backing_off = processor_trace(capture, 41);
  ASSERT_TRUE(backing_off.has_value());
  EXPECT_EQ(std::get<std::string>(backing_off->at(0)), *next);
  EXPECT_EQ(std::get<std::int32_t>(backing_off->at(1)), 1);

  // After a success the ticks name the next due time.
  store_engine::of(manager).record_last_sync(step_context().self());
  processor.ticks().fire(2);
  manager.await_ticks(5);
  const auto waiting = processor_trace(capture, 40);
  ASSERT_TRUE(waiting.has_value());
  const std::int64_t due = utc_seconds_of(std::get<std::string>(waiting->at(0))).value();
  const std::int64_t synchronised = utc_seconds_of(*next).value();
  EXPECT_GE(due, synchronised + 6 * 3600);
  EXPECT_LE(due, synchronised + 6 * 3600 + 2160);
  EXPECT_TRUE(processor.stop());
}

}  // namespace
}  // namespace ZRNConfigManager::testing
