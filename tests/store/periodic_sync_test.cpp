// The periodic schedule as the store manager keeps it in the settings store: backoff after
// periodic synchronisations that reach no store, the service's Retry-After, the spread
// after a success, what a restart or a damaged value makes of it, and a caller's
// synchronisation, which never waits for it. Over the in-memory store and a set clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "platform/tracing/trace_capture.h"
#include "src/base/tracing.h"
#include "src/store/sync_schedule.h"
#include "src/util/base64.h"
#include "src/util/text_conversions.h"
#include "src/util/utc_text.h"
#include "tests/support/canned_requester.h"
#include "tests/support/engine_steps.h"
#include "tests/support/fake_clock/fake_clock.h"
#include "tests/support/settings_double/settings_double.h"
#include "zrn/return_codes.h"
#include "zrn/trace_sources.h"

namespace ZRNConfigManager {
namespace {

namespace store = hlv::settings_double;
using kind = periodic_sync_decision::kind_t;
using store_test::canned_requester;

constexpr std::int64_t midnight_2024 = 1704067200;  // 2024-01-01 00:00:00 UTC
constexpr std::int64_t six_hours = 6 * 3600;
const std::string path = "configManager";
const std::string store_a = "https://store-a.example:443";
const std::string store_b = "https://store-b.example:443";

std::string store_path(const std::string& store_url) {
  return "/ads/root/url/" + base64url_encode(store_url) + "/product/tessary/os/windows/";
}

// No answer at all, or a 429/503 carrying this Retry-After.
payload unreachable(const std::string& retry_after = "") {
  payload answer;
  answer.fetch_status = 0;
  answer.retry_after = retry_after;
  return answer;
}

std::int64_t now() { return midnight_2024 + six_hours; }

// The store manager's messages of level 3 and more severe, from now on.
class manager_traces {
 public:
  manager_traces() : capture(tracing::provider_control_guid()) { capture.enable(3, 1); }
  bool has(std::uint16_t number) const {
    const char* manager =
        trace_sources[static_cast<int>(tracing::trace_source::config_store_manager)].guid;
    for (const auto& record : capture.records())
      if (record.message_number == number && hlv::tracing::to_string(record.source) == manager) return true;
    return false;
  }

 private:
  hlv::tracing::capture_session capture;
};

class PeriodicSync : public ::testing::Test {
 protected:
  void SetUp() override {
    store::reset();
    store::set_feature_flag("configManagerEnabled", true);
    store::set_numeric(path, "pollingInterval", 21600000);
    store::set_string(path, "zrnConfigLastSync", "20240101T000000");
    hlv::clock::set_fake_utc_seconds(now());
    for (const std::string& url : {store_a, store_b}) {
      store::put_block(store::sites_list, store::block_name_for(url), "{\"tessary\":{}}");
      requester.answer(store_path(url), unreachable());
    }
  }

  // The stored next attempt, in UTC seconds; none when absent or empty.
  static std::optional<std::int64_t> next_attempt() {
    const std::optional<std::string> text = store::string_value(path, "zrnConfigNextAttempt");
    return text ? utc_seconds_of(*text) : std::nullopt;
  }
  static std::optional<int> failures() { return store::numeric(path, "zrnConfigFailedSyncs"); }
  // The wait after one failed periodic synchronisation at now().
  std::int64_t wait_after_one_failure() {
    EXPECT_EQ(manager.run_periodic_sync(), codes::success);
    EXPECT_EQ(failures(), 1);
    return next_attempt().value_or(0) - now();
  }
  void back_off(int times) {
    for (int i = 0; i < times; ++i) manager.run_periodic_sync();
  }

  canned_requester requester;
  config_store_manager manager{&requester};
};

TEST_F(PeriodicSync, EachFailureWaitsBetweenATickAndADoublingCeilingCapped) {
  std::int64_t clock = now();
  for (int n = 1; n <= 12; ++n) {
    ASSERT_EQ(manager.decide_periodic_sync().kind, kind::due) << n;
    EXPECT_EQ(manager.run_periodic_sync(), codes::success);
    ASSERT_EQ(failures(), n);
    const std::int64_t wait = next_attempt().value_or(0) - clock;
    EXPECT_GE(wait, 60) << n;
    EXPECT_LE(wait, sync_schedule::backoff_ceiling(n, 21600000)) << n;
    EXPECT_LE(wait, 3600) << n;

    const periodic_sync_decision decision = manager.decide_periodic_sync();
    EXPECT_EQ(decision.kind, kind::backing_off) << n;
    EXPECT_EQ(decision.due_at, clock + wait) << n;
    EXPECT_EQ(decision.failures, n) << n;
    EXPECT_EQ(manager.can_fire_job_now(), 0) << n;
    clock += wait;
    hlv::clock::set_fake_utc_seconds(clock);
  }
  // Every periodic synchronisation asked each stored store once.
  EXPECT_EQ(requester.paths().size(), 24u);
}

TEST_F(PeriodicSync, ASuccessEndsTheBackoffAndSpreadsTheNextSyncByUpToATenth) {
  back_off(3);
  ASSERT_EQ(failures(), 3);
  EXPECT_TRUE(store_engine::of(manager).record_last_sync(step_context().self()));  // what every successful fetch does
  EXPECT_EQ(failures(), std::nullopt);
  EXPECT_EQ(next_attempt(), std::nullopt);

  std::set<int> spreads;
  for (int success = 0; success < 40; ++success) {
    store_engine::of(manager).record_last_sync(step_context().self());
    const std::optional<int> spread = store::numeric(path, "zrnConfigSyncSpread");
    ASSERT_TRUE(spread.has_value());
    ASSERT_GE(*spread, 0);
    ASSERT_LE(*spread, 1000);
    spreads.insert(*spread);
    // Drawn once per success: every tick until the next one sees the same time.
    const periodic_sync_decision decision = manager.decide_periodic_sync();
    EXPECT_EQ(decision.kind, kind::waiting);
    EXPECT_EQ(decision.due_at, now() + six_hours + six_hours * *spread / 10000);
    EXPECT_EQ(manager.decide_periodic_sync().due_at, decision.due_at);
  }
  EXPECT_GT(spreads.size(), 20u);

  // The spread never adds more than a tenth: due at the latest 6 h 36 min after the success.
  hlv::clock::set_fake_utc_seconds(now() + six_hours + six_hours / 10);
  EXPECT_EQ(manager.can_fire_job_now(), 1);
}

TEST_F(PeriodicSync, RetryAfterInEitherFormSetsTheEarliestAttemptUpToTheInterval) {
  struct row {
    const char* what;
    std::string header;
    std::int64_t shortest, longest;  // bounds of the wait
  } rows[] = {
      {"seconds", "600", 600, 600},
      {"an HTTP date", "Mon, 01 Jan 2024 06:15:00 GMT", 900, 900},
      {"beyond the interval", "1000000000000", six_hours, six_hours},
      {"negative", "-5", 60, 120},
      {"a date in the past", "Sun, 31 Dec 2023 23:00:00 GMT", 60, 120},
      {"malformed", "in a while", 60, 120},
  };
  for (const row& r : rows) {
    SetUp();
    manager_traces traces;
    requester.answer(store_path(store_a), unreachable(r.header));
    const std::int64_t wait = wait_after_one_failure();
    EXPECT_GE(wait, r.shortest) << r.what;
    EXPECT_LE(wait, r.longest) << r.what;
    // Every header is traced: what it asked for, or that it was unreadable.
    EXPECT_TRUE(traces.has(351) || traces.has(350)) << r.what;
  }
  // Of two stores' waits, the longer.
  SetUp();
  requester.answer(store_path(store_a), unreachable("600"));
  requester.answer(store_path(store_b), unreachable("1200"));
  EXPECT_EQ(wait_after_one_failure(), 1200);
}

TEST_F(PeriodicSync, TheScheduleSurvivesARestartAndADamagedValueCountsAsNoFailure) {
  back_off(2);
  const periodic_sync_decision before = manager.decide_periodic_sync();
  ASSERT_EQ(before.kind, kind::backing_off);
  {
    canned_requester other_requester;
    config_store_manager restarted(&other_requester);
    const periodic_sync_decision after = restarted.decide_periodic_sync();
    EXPECT_EQ(after.kind, kind::backing_off);
    EXPECT_EQ(after.due_at, before.due_at);
    EXPECT_EQ(after.failures, 2);
  }

  const std::string next = utc_text(now() + 600);
  struct row {
    const char* what;
    void (*damage)(const std::string& next);
    std::uint16_t traced;  // the message that names the damage
  } rows[] = {
      {"count of the wrong type", [](const std::string& n) {
         store::set_string(path, "zrnConfigFailedSyncs", "2");
         store::set_string(path, "zrnConfigNextAttempt", n);
       }, 357},
      {"negative count", [](const std::string& n) {
         store::set_numeric(path, "zrnConfigFailedSyncs", -2);
         store::set_string(path, "zrnConfigNextAttempt", n);
       }, 342},
      {"count beyond any reachable", [](const std::string& n) {
         store::set_numeric(path, "zrnConfigFailedSyncs", 1 << 30);
         store::set_string(path, "zrnConfigNextAttempt", n);
       }, 342},
      {"next attempt unreadable", [](const std::string&) {
         store::set_numeric(path, "zrnConfigFailedSyncs", 2);
         store::set_string(path, "zrnConfigNextAttempt", "tomorrow");
       }, 343},
      {"next attempt of the wrong type", [](const std::string&) {
         store::set_numeric(path, "zrnConfigFailedSyncs", 2);
         store::set_numeric(path, "zrnConfigNextAttempt", 5);
       }, 343},
      {"next attempt further than an interval ahead", [](const std::string&) {
         store::set_numeric(path, "zrnConfigFailedSyncs", 2);
         store::set_string(path, "zrnConfigNextAttempt", "20991231T000000");
       }, 343},
      {"spread beyond a tenth", [](const std::string&) { store::set_numeric(path, "zrnConfigSyncSpread", 5000); }, 341},
      {"spread of the wrong type", [](const std::string&) { store::set_string(path, "zrnConfigSyncSpread", "0.1"); },
       356},
  };
  for (const row& r : rows) {
    SetUp();
    r.damage(next);
    manager_traces traces;
    const periodic_sync_decision decision = manager.decide_periodic_sync();
    EXPECT_EQ(decision.kind, kind::due) << r.what;
    EXPECT_EQ(decision.failures, 0) << r.what;
    EXPECT_TRUE(traces.has(r.traced)) << r.what;
    // The next failure starts the count again.
    EXPECT_LE(wait_after_one_failure(), 120) << r.what;
  }
}

TEST_F(PeriodicSync, ACallersSynchronisationIsNeverDelayedAndNeverCounted) {
  back_off(3);
  store::set_string(path, "zrnConfigNextAttempt", utc_text(now() + 3600));
  ASSERT_EQ(manager.decide_periodic_sync().kind, kind::backing_off);
  requester.answer(store_path(store_a), unreachable("600"));

  std::set<wide_string> given{to_wide(store_a), to_wide(store_b)};
  EXPECT_EQ(manager.bootstrap_config_store(&given), codes::success);
  EXPECT_EQ(manager.bootstrap_config_store(), codes::success);
  EXPECT_EQ(requester.paths().size(), 3u * 2 + 4);
  EXPECT_EQ(failures(), 3);
  EXPECT_EQ(next_attempt(), now() + 3600);
}

TEST_F(PeriodicSync, OnlyASyncThatReachesNoStoreBacksOff) {
  struct row {
    const char* what;
    void (*prepare)(canned_requester&);
    int code;
  } rows[] = {
      {"one store refused by the service", [](canned_requester& r) { r.answer(store_path(store_b), payload()); },
       codes::success},
      {"no stored store", [](canned_requester&) { store::reset(); store::set_feature_flag("configManagerEnabled", true); },
       codes::success},
      {"feature flag off", [](canned_requester&) { store::set_feature_flag("configManagerEnabled", false); },
       codes::feature_disabled},
  };
  for (const row& r : rows) {
    SetUp();
    r.prepare(requester);
    EXPECT_EQ(manager.run_periodic_sync(), r.code) << r.what;
    EXPECT_EQ(failures(), std::nullopt) << r.what;
  }
}

}  // namespace
}  // namespace ZRNConfigManager
