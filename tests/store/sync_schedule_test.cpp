// The rules of the periodic schedule on plain numbers, and the Retry-After header's two
// forms: what the store manager and the fleet simulator both run.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "src/store/retry_after.h"
#include "src/store/sync_schedule.h"

namespace ZRNConfigManager {
namespace {

using sync_schedule::stored_schedule;

constexpr std::int64_t now = 1704067200;  // 2024-01-01 00:00:00 UTC
constexpr std::int64_t six_hours_ms = 21600000;
constexpr std::int64_t six_hours = 21600;
// The largest fraction a draw gives: the last double below 1.
constexpr double almost_one = 1.0 - 0x1.0p-53;

TEST(SyncSchedule, DecisionWeighsTheIntervalTheSpreadAndTheBackoff) {
  using kind = periodic_sync_decision::kind_t;
  struct row {
    const char* what;
    std::int64_t interval_ms;
    std::int64_t seconds_past_interval;
    stored_schedule schedule;
    kind expected;
    std::int64_t due_at;
  } rows[] = {
      {"interval just passed", six_hours_ms, 0, {}, kind::due, now},
      {"one second early", six_hours_ms, -1, {}, kind::waiting, now + 1},
      {"a tenth of the interval of spread", six_hours_ms, 0, {1000, 0, 0}, kind::waiting, now + 2160},
      {"spread passed too", six_hours_ms, 2160, {1000, 0, 0}, kind::due, now},
      {"re-spread to half the interval", six_hours_ms, -10800, {-5000, 0, 0}, kind::due, now},
      {"re-spread, one second short of it", six_hours_ms, -10801, {-5000, 0, 0}, kind::waiting, now + 1},
      {"the earliest stored spread: due at the success itself", six_hours_ms, -six_hours, {-10000, 0, 0}, kind::due,
       now},
      {"backing off after the interval", six_hours_ms, 600, {0, 3, now + 300}, kind::backing_off, now + 300},
      {"the backoff has passed", six_hours_ms, 600, {0, 3, now}, kind::due, now - 600},
      {"a longer interval set meanwhile still counts", six_hours_ms, -900, {0, 3, now + 300}, kind::waiting,
       now + 900},
      {"a negative interval is always due, backoff or not", -60000, 60, {1000, 3, now + 300}, kind::due, now - 60},
  };
  for (const row& r : rows) {
    const periodic_sync_decision decision = sync_schedule::decide(r.interval_ms, r.seconds_past_interval, r.schedule, now);
    EXPECT_EQ(decision.kind, r.expected) << r.what;
    EXPECT_EQ(decision.due_at, r.due_at) << r.what;
    EXPECT_EQ(decision.failures, r.schedule.failures) << r.what;
  }
}

TEST(SyncSchedule, CeilingDoublesFromTwoMinutesUpToTheIntervalOrAnHour) {
  const std::int64_t expected[] = {120, 240, 480, 960, 1920, 3600, 3600, 3600};
  for (int failures = 1; failures <= 8; ++failures)
    EXPECT_EQ(sync_schedule::backoff_ceiling(failures, six_hours_ms), expected[failures - 1]) << failures;
  EXPECT_EQ(sync_schedule::backoff_ceiling(sync_schedule::most_failures_counted, six_hours_ms), 3600);
  EXPECT_EQ(sync_schedule::backoff_ceiling(5, 1200000), 1200);  // a 20-minute interval caps it first
  EXPECT_EQ(sync_schedule::backoff_ceiling(4, 60000), 60);      // a one-minute override: every tick, as before
}

TEST(SyncSchedule, EachDrawLiesBetweenOneTickAndTheCeiling) {
  for (int failures = 1; failures <= 12; ++failures) {
    const std::int64_t ceiling = sync_schedule::backoff_ceiling(failures, six_hours_ms);
    EXPECT_EQ(sync_schedule::next_attempt_after_failure(failures, six_hours_ms, {}, 0.0, now), now + 60) << failures;
    EXPECT_EQ(sync_schedule::next_attempt_after_failure(failures, six_hours_ms, {}, almost_one, now), now + ceiling)
        << failures;
    const std::int64_t middle = sync_schedule::next_attempt_after_failure(failures, six_hours_ms, {}, 0.5, now);
    EXPECT_NEAR(static_cast<double>(middle - now), (60.0 + ceiling) / 2, 1.0) << failures;
  }
  // An interval shorter than a tick waits that interval.
  EXPECT_EQ(sync_schedule::next_attempt_after_failure(1, 30000, {}, 0.0, now), now + 30);
  // Fractions outside [0, 1) give the bounds, never beyond.
  EXPECT_EQ(sync_schedule::next_attempt_after_failure(1, six_hours_ms, {}, -1.0, now), now + 60);
  EXPECT_EQ(sync_schedule::next_attempt_after_failure(1, six_hours_ms, {}, 1.0, now), now + 120);
}

TEST(SyncSchedule, RetryAfterIsAFloorWithTheDrawAboveItWithinTheLongestStep) {
  struct row {
    std::optional<std::int64_t> retry_after;
    int failures;
    double fraction;
    std::int64_t wait;
  } rows[] = {
      {600, 1, 0.0, 600},                  // never less than the service's wait
      {600, 1, almost_one, 720},           // plus up to the step (2 min after one failure)
      {600, 4, almost_one, 1560},          // a larger step after more failures
      {30, 1, almost_one, 150},            // shorter than a tick: still a floor
      {5, 1, 0.0, 60},                     // but never a wait shorter than one tick
      {3000, 6, almost_one, 3600},         // the sum stays within the hour
      {3600, 6, almost_one, 3600},         // an hour asked for: exactly that
      {5000, 6, 0.5, 5000},                // beyond the hour: the service's wait alone
      {1000000000000, 1, 0.5, six_hours},  // beyond the interval: the interval
      {0, 1, 0.0, 60},                     // asks for nothing: the ordinary draw
      {-3600, 1, almost_one, 120},         // a date in the past: the ordinary draw
      {std::nullopt, 1, 0.0, 60},
  };
  for (const row& r : rows)
    EXPECT_EQ(sync_schedule::next_attempt_after_failure(r.failures, six_hours_ms, r.retry_after, r.fraction, now),
              now + r.wait)
        << r.retry_after.value_or(-1) << " after " << r.failures;
  // A 20-minute interval bounds both the floor and the sum.
  EXPECT_EQ(sync_schedule::next_attempt_after_failure(5, 1200000, 900, almost_one, now), now + 1200);
  EXPECT_EQ(sync_schedule::next_attempt_after_failure(5, 1200000, 5000, 0.0, now), now + 1200);
}

TEST(SyncSchedule, AProcessorSuccessSpreadsByUpToATenthAndAnyOtherReSpreadsOverTheInterval) {
  using sync_schedule::success_kind;
  struct row {
    const char* what;
    success_kind kind;
    int failures_before;
    double fraction;
    int spread;
  } rows[] = {
      {"processor, no backoff, lowest draw", success_kind::periodic, 0, 0.0, 0},
      {"processor, no backoff, middle draw", success_kind::periodic, 0, 0.5, 500},
      {"processor, no backoff, highest draw", success_kind::periodic, 0, almost_one, 1000},
      // Due at the interval at the latest and never at the success itself.
      {"processor ending a backoff, lowest draw", success_kind::periodic, 3, 0.0, 0},
      {"processor ending a backoff, highest draw", success_kind::periodic, 1, almost_one, -9999},
      {"caller, middle draw", success_kind::caller, 0, 0.5, -5000},
      {"caller ending a backoff", success_kind::caller, 2, almost_one, -9999},
  };
  for (const row& r : rows) {
    EXPECT_EQ(sync_schedule::spread_after_success(r.kind, r.failures_before, r.fraction), r.spread) << r.what;
    EXPECT_TRUE(sync_schedule::readable_spread(r.spread)) << r.what;
  }
  // What a stored spread may be: this version's signed values and an older one's positive ones.
  for (int spread : {-10000, -1, 0, 1000}) EXPECT_TRUE(sync_schedule::readable_spread(spread)) << spread;
  for (int spread : {-10001, 1001, 1 << 30}) EXPECT_FALSE(sync_schedule::readable_spread(spread)) << spread;

  EXPECT_TRUE(sync_schedule::plausible_next_attempt(now + six_hours, six_hours_ms, now));
  EXPECT_TRUE(sync_schedule::plausible_next_attempt(now - 1000000, six_hours_ms, now));
  EXPECT_FALSE(sync_schedule::plausible_next_attempt(now + six_hours + 1, six_hours_ms, now));
}

TEST(RetryAfter, SecondsAndTheThreeDateFormsAndNothingElse) {
  // 1994-11-06 08:49:37 UTC, the example of the HTTP standard.
  constexpr std::int64_t example = 784111777;
  struct row {
    std::string text;
    std::optional<std::int64_t> seconds;
  } rows[] = {
      {"120", 120},
      {" \t120 ", 120},
      {"0", 0},
      {"1000000000000", 1000000000000},
      {"99999999999999999999999999", std::int64_t{1} << 40},  // saturates, never wraps
      {"Sun, 06 Nov 1994 08:49:37 GMT", 0},
      {"Sunday, 06-Nov-94 08:49:37 GMT", 0},
      {"Sun Nov  6 08:49:37 1994", 0},
      {"Sun, 06 Nov 1994 08:59:37 GMT", 600},
      {"Sun, 06 Nov 1994 08:39:37 GMT", -600},  // in the past
      {"Fri, 01 Jan 2100 00:00:00 GMT", 4102444800 - example},
      {"-5", std::nullopt},
      {"+5", std::nullopt},
      {"1.5", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"soon", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
      {"Sun, 06 nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 30 Feb 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 GMT trailing", std::nullopt},
      {"Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},
  };
  for (const row& r : rows) EXPECT_EQ(retry_after_seconds(r.text, example), r.seconds) << '"' << r.text << '"';
  // A two-digit year names the last such year that is not more than 50 years ahead.
  constexpr std::int64_t in_2024 = 1704067200;
  EXPECT_EQ(retry_after_seconds("Monday, 01-Jan-24 00:10:00 GMT", in_2024), 600);
  EXPECT_LT(*retry_after_seconds("Thursday, 01-Jan-80 00:00:00 GMT", in_2024), 0);
}

}  // namespace
}  // namespace ZRNConfigManager
