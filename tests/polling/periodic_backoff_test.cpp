// The processor with the real store manager over the in-memory settings store and a set
// clock: a periodic synchronisation that brings no store up to date (no answer, or an answer
// that fails its checks) backs off, the ticks meanwhile say until when, the attempt after
// the backoff asks the service again, and after a bootstrap the first periodic
// synchronisation falls within the interval. Ticks are fired by hand and every wait is on an
// event.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/tracing/trace_capture.h"
#include "src/base/tracing.h"
#include "src/store/sync_schedule.h"
#include "src/util/base64.h"
#include "src/util/text_conversions.h"
#include "src/util/utc_text.h"
#include "tests/polling/controlled_processor.h"
#include "tests/support/canned_requester.h"
#include "tests/support/fake_clock/fake_clock.h"
#include "tests/support/settings_double/settings_double.h"
#include "tests/validation/test_pki.h"
#include "zrn/trace_sources.h"

namespace ZRNConfigManager::testing {
namespace {

namespace store = hlv::settings_double;

constexpr std::int64_t six_in_the_morning = 1704067200 + 6 * 3600;  // 2024-01-01 06:00:00 UTC
constexpr std::int64_t six_hours = 6 * 3600;
const std::string path = "configManager";
const std::string store_url = "https://store-a.example:443";
const std::string store_path = "/ads/root/url/" + base64url_encode(store_url) + "/product/tessary/os/windows/";
const std::string key_path = "/ads/root/publickey";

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

// The time the processor's last "not due until" named.
std::int64_t named_due_time(const hlv::tracing::capture_session& capture) {
  const auto waiting = processor_trace(capture, 40);
  return waiting ? utc_seconds_of(std::get<std::string>(waiting->at(0))).value_or(0) : 0;
}

std::optional<std::int64_t> stored_next_attempt() {
  const std::optional<std::string> text = store::string_value(path, "zrnConfigNextAttempt");
  return text ? utc_seconds_of(*text) : std::nullopt;
}

payload unreachable() {
  payload answer;
  answer.fetch_status = 0;
  return answer;
}

// A configuration valid around the processor's clock, signed by `signer`.
payload signed_by(const validation_test::signing_identity& signer) {
  const std::string body = R"({"tessary":{},"iat":)" + std::to_string(six_in_the_morning - 60) + R"(,"exp":)" +
                           std::to_string(six_in_the_morning + 30 * 24 * 3600) + "}";
  return payload(to_wide(body), to_wide(validation_test::make_token(signer, body)));
}

payload key_answer() {
  web::json::value document = web::json::value::object();
  document[U("certificate")] =
      web::json::value::string(validation_test::test_pki::instance().baseline().certificate_pem);
  return payload(to_wide(document.serialize()), u"");
}

class PeriodicBackoff : public ::testing::Test {
 protected:
  void SetUp() override {
    store::reset();
    store::set_feature_flag("configManagerEnabled", true);
    store::set_numeric(path, "pollingInterval", 21600000);
    store::set_string(path, "zrnConfigLastSync", "20240101T000000");
    store::put_block(store::sites_list, store::block_name_for(store_url), "{\"tessary\":{}}");
    hlv::clock::set_fake_utc_seconds(six_in_the_morning);
    requester.answer(key_path, key_answer());
    capture.enable(3, 1);
    processor.start();
  }
  void TearDown() override { EXPECT_TRUE(processor.stop()); }

  // Fires one tick and waits until the worker has decided it.
  void tick() {
    processor.ticks().fire();
    manager.await_ticks(++ticks);
  }
  int store_requests() const { return requester.queries(store_path); }

  store_test::canned_requester requester;
  hlv::tracing::capture_session capture{tracing::provider_control_guid()};
  observed_manager manager{&requester};
  controlled_processor processor{&manager, "backoff"};
  int ticks = 0;
};

TEST_F(PeriodicBackoff, AFailedTickBacksOffTheTicksSayUntilWhenAndTheNextAttemptAsksAgain) {
  requester.answer(store_path, unreachable());
  tick();
  EXPECT_EQ(store_requests(), 1);
  const std::optional<std::string> next = store::string_value(path, "zrnConfigNextAttempt");
  ASSERT_TRUE(next.has_value());

  // The same minute again: no request.
  tick();
  EXPECT_EQ(store_requests(), 1);

  hlv::clock::set_fake_utc_seconds(utc_seconds_of(*next).value());
  tick();
  EXPECT_EQ(store_requests(), 2);
  EXPECT_EQ(store::numeric(path, "zrnConfigFailedSyncs"), 2);
  // The worker traced the second tick's decision before it took the third: why it waited.
  const auto backing_off = processor_trace(capture, 41);
  ASSERT_TRUE(backing_off.has_value());
  EXPECT_EQ(std::get<std::string>(backing_off->at(0)), *next);
  EXPECT_EQ(std::get<std::int32_t>(backing_off->at(1)), 1);
}

TEST_F(PeriodicBackoff, AStoreAnsweringWithABadSignatureBacksOffAndTheWaitGrows) {
  requester.answer(store_path, signed_by(validation_test::test_pki::instance().make_identity()));
  // Two hours of ticks, a minute apart: without a backoff, a request at every one of them.
  std::int64_t now = six_in_the_morning;
  std::int64_t longest_wait = 0;
  std::optional<std::int64_t> attempt_due;
  for (int minute = 0; minute < 120; ++minute, now += 60) {
    hlv::clock::set_fake_utc_seconds(now);
    const int before = store_requests();
    tick();
    const int failures = store::numeric(path, "zrnConfigFailedSyncs").value_or(0);
    if (store_requests() == before) {
      // A tick inside the backoff asks nothing.
      ASSERT_TRUE(attempt_due.has_value());
      EXPECT_LT(now, *attempt_due);
      continue;
    }
    ASSERT_EQ(store_requests(), before + 1);
    attempt_due = stored_next_attempt();
    ASSERT_TRUE(attempt_due.has_value());
    const std::int64_t wait = *attempt_due - now;
    EXPECT_GE(wait, 60);
    EXPECT_LE(wait, sync_schedule::backoff_ceiling(failures, 21600000)) << failures;
    longest_wait = std::max(longest_wait, wait);
  }
  const int failures = store::numeric(path, "zrnConfigFailedSyncs").value_or(0);
  EXPECT_EQ(failures, store_requests());
  // The ceiling doubles from two minutes, so two hours hold a handful of attempts, and at
  // least one waited beyond the first ceiling.
  EXPECT_GE(failures, 3);
  EXPECT_LE(failures, 30);
  EXPECT_GT(longest_wait, 120);
  // The stored configuration stays.
  EXPECT_EQ(store::block(store::sites_list, store::block_name_for(store_url)), "{\"tessary\":{}}");
}

TEST_F(PeriodicBackoff, AfterABootstrapTheFirstPeriodicSynchronisationIsDueWithinTheInterval) {
  requester.answer(store_path, signed_by(validation_test::test_pki::instance().baseline()));
  std::int64_t bootstrapped = six_in_the_morning;
  for (int round = 0; round < 12; ++round) {
    hlv::clock::set_fake_utc_seconds(bootstrapped);
    ASSERT_EQ(manager.bootstrap_config_store_by_store(to_wide(store_url)), codes::no_claimant);
    // A claimant-less store sets a day's interval.
    const std::int64_t interval = store::numeric(path, "pollingInterval").value_or(0) / 1000;
    const int requests = store_requests();
    tick();
    tick();  // the first tick's decision is traced once the second is decided
    const std::int64_t due = named_due_time(capture);
    EXPECT_GT(due, bootstrapped) << round;
    EXPECT_LE(due, bootstrapped + interval) << round;
    EXPECT_EQ(store_requests(), requests);

    // The processor synchronises at the time it named, not later.
    hlv::clock::set_fake_utc_seconds(std::max(due, bootstrapped + 60));
    tick();
    EXPECT_EQ(store_requests(), requests + 1) << round;
    bootstrapped = due + 3600;
  }
}

}  // namespace
}  // namespace ZRNConfigManager::testing
