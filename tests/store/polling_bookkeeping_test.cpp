// The polling interval, its override, the last sync and the decision whether a periodic
// sync is due, over the in-memory settings store and a clock the test sets.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/tracing/trace_capture.h"
#include "src/base/tracing.h"
#include "src/store/format_duration.h"
#include "tests/support/engine_steps.h"
#include "tests/support/fake_clock/fake_clock.h"
#include "tests/support/settings_double/settings_double.h"

namespace ZRNConfigManager {
namespace {

namespace store = hlv::settings_double;
using args = std::vector<std::string>;

constexpr std::int64_t midnight_2024 = 1704067200;  // 2024-01-01 00:00:00 UTC
constexpr std::int64_t six_hours = 6 * 3600;
namespace names = Settings::names;
// The settings names are wide strings while the store double works with UTF-8, so they are
// converted once here.
const std::string path = store::utf8(names::module_values);
const std::string polling_name = store::utf8(names::polling_interval);
const std::string override_name = store::utf8(names::override_polling_interval);
const std::string last_sync_name = store::utf8(names::last_sync);
// The double records call arguments as text, so numeric scopes and selectors are compared in
// decimal form.
const std::string user_scope = store::decimal(Settings::scopes::user);
const std::string module_values = store::decimal(Settings::selectors::module_values);

// Fixture that starts with an empty settings store at six in the morning; a test stores just the
// values it needs. The manager gets no requester, as these tests only read and write bookkeeping
// values and ask no store for its configuration.
class PollingBookkeeping : public ::testing::Test {
 protected:
  void SetUp() override {
    store::reset();
    hlv::clock::set_fake_utc_seconds(midnight_2024 + six_hours);
  }
  // Level-1 records of the store manager among those captured.
  static std::size_t critical_records(const hlv::tracing::capture_session& capture) {
    // Level 1 is the most severe. The source is compared too, so that records from other
    // components do not change the count.
    std::size_t count = 0;
    for (const auto& record : capture.records())
      if (record.level == 1 &&
          hlv::tracing::to_string(record.source) == "{78D3AD68-BC03-38A3-517D-2EA90BCD3215}")
        ++count;
    return count;
  }
  config_store_manager manager{nullptr};
};

TEST(FormatDuration, SplitsMillisecondsIntoUnreducedHours) {
  EXPECT_EQ(format_duration(86400000), "24 Hours : 0 Minutes : 0 Seconds : 0 Milliseconds");
  EXPECT_EQ(format_duration(21600000), "6 Hours : 0 Minutes : 0 Seconds : 0 Milliseconds");
  // 90061001 ms is 25 h (90000000) + 1 min (60000) + 1 s (1000) + 1 ms. Hours are not carried over
  // into days.
  EXPECT_EQ(format_duration(90061001), "25 Hours : 1 Minutes : 1 Seconds : 1 Milliseconds");
  // C++ division and remainder round towards zero, so every part carries the minus sign.
  EXPECT_EQ(format_duration(-90061001), "-25 Hours : -1 Minutes : -1 Seconds : -1 Milliseconds");
}

TEST_F(PollingBookkeeping, OverrideWinsUntilRemoved) {
  store::set_numeric(path, polling_name, 86400000);
  EXPECT_EQ(manager.override_polling_interval(60000), 0);
  int interval = 0;
  EXPECT_EQ(manager.get_polling_interval(&interval), 0);
  EXPECT_EQ(interval, 60000);

  EXPECT_EQ(manager.remove_override_polling_interval(), 0);
  EXPECT_EQ(manager.get_polling_interval(&interval), 0);
  EXPECT_EQ(interval, 86400000);

  // The first recorded write is the override, although the test stored an interval before it:
  // values put in through store::set_numeric() are not recorded as calls. Writes name a scope
  // first, while reads start with the selector.
  EXPECT_EQ(store::calls("SetNumeric")[0].arguments, (args{user_scope, module_values, path, override_name, "60000"}));
  EXPECT_EQ(store::calls("RemoveNumeric")[0].arguments, (args{user_scope, module_values, path, override_name}));
  // With the override gone, the last read must be that of the ordinary interval.
  EXPECT_EQ(store::calls("GetNumeric").back().arguments, (args{module_values, path, polling_name}));
}

TEST_F(PollingBookkeeping, WithNeitherIntervalTheStoresCodeComesBack) {
  // An arbitrary value, to show that a failed read leaves the caller's variable alone.
  int interval = 1234;
  EXPECT_EQ(manager.get_polling_interval(&interval), store::codes::not_found);
  EXPECT_EQ(interval, 1234);
  // A year-old last sync would be overdue under an ordinary interval, so only the missing interval
  // keeps the job from firing.
  store::set_string(path, last_sync_name, "20230101T000000");
  EXPECT_EQ(manager.can_fire_job_now(), 0);
}

TEST_F(PollingBookkeeping, WritesReportSuccessEachInItsOwnWay) {
  // Setting the interval returns 1 on success, while setting or removing the override returns 0.
  // Callers must not test these results alike.
  EXPECT_EQ(manager.set_polling_interval(21600000), 1);
  EXPECT_EQ(store::numeric(path, polling_name), 21600000);
  EXPECT_EQ(store::calls("SetNumeric")[0].arguments, (args{user_scope, module_values, path, polling_name, "21600000"}));
  // No range check: zero and negative overrides are stored as given.
  EXPECT_EQ(manager.override_polling_interval(0), 0);
  EXPECT_EQ(manager.override_polling_interval(-5), 0);
  EXPECT_EQ(store::numeric(path, override_name), -5);
  EXPECT_EQ(manager.remove_override_polling_interval(), 0);
  // Nothing to remove: the store reports it missing, which is a refusal.
  EXPECT_EQ(manager.remove_override_polling_interval(), 1);
}

TEST_F(PollingBookkeeping, RefusedWritesFailWithACriticalTrace) {
  hlv::tracing::capture_session capture(tracing::provider_control_guid());
  capture.enable(4, 1);
  struct row {
    const char* what;
    const char* operation;
    int (*call)(config_store_manager&);
    // The value that means refusal for this call: 0 for the interval, 1 for the two override
    // calls.
    int failure;
  } rows[] = {
      {"set", "SetNumeric", [](config_store_manager& m) { return m.set_polling_interval(86400000); }, 0},
      {"override", "SetNumeric", [](config_store_manager& m) { return m.override_polling_interval(60000); }, 1},
      {"remove", "RemoveNumeric", [](config_store_manager& m) { return m.remove_override_polling_interval(); }, 1},
  };
  for (const row& r : rows) {
    // Gives the remove row something to remove, so that its failure comes from the refused call
    // and not from a missing value.
    store::set_numeric(path, override_name, 1);
    // Drops the records of the previous row, so that exactly one critical record per refusal can
    // be expected.
    capture.clear();
    store::fail(r.operation, 1, store::codes::storage_failure);
    EXPECT_EQ(r.call(manager), r.failure) << r.what;
    EXPECT_EQ(critical_records(capture), 1u) << r.what;
  }
  // The refused write left no interval behind, and the refused removal left the override in place.
  EXPECT_EQ(store::numeric(path, polling_name), std::nullopt);
  EXPECT_EQ(store::numeric(path, override_name), 1);
}

TEST_F(PollingBookkeeping, IntervalsBeyondWhatTheStoreHoldsAreRefused) {
  // A long is wider than the stored value here; storing would wrap to another interval.
  const long too_long = 5000000000L;
  // Cut to 32 bits, 5000000000 would become 705032704, a plausible interval of about eight days.
  // The refusal comes before the store is called, as the count of zero writes shows.
  EXPECT_EQ(manager.set_polling_interval(too_long), 0);
  EXPECT_EQ(manager.override_polling_interval(too_long), 1);
  EXPECT_EQ(store::call_count("SetNumeric"), 0);
}

TEST_F(PollingBookkeeping, LastSyncIsTheClocksTimeInIsoBasicForm) {
  // The step is called directly on the engine with a context of its own, so no synchronisation has
  // to run first.
  EXPECT_TRUE(store_engine::of(manager).record_last_sync(step_context().self()));
  EXPECT_EQ(store::calls("SetString")[0].arguments,
            (args{user_scope, module_values, path, last_sync_name, "20240101T060000"}));
  wide_string text;
  EXPECT_EQ(manager.get_last_sync(&text), 0);
  EXPECT_EQ(text, u"20240101T060000");
  EXPECT_EQ(store::calls("GetString")[0].arguments, (args{module_values, path, last_sync_name}));

  // A refused write is reported to the caller but traced only as progress.
  hlv::tracing::capture_session capture(tracing::provider_control_guid());
  // Level 4 also lets less severe messages through, so the count of zero below means that the
  // refusal was traced at a milder level or not at all.
  capture.enable(4, 1);
  store::fail("SetString", 1, store::codes::busy);
  EXPECT_FALSE(store_engine::of(manager).record_last_sync(step_context().self()));
  EXPECT_EQ(critical_records(capture), 0u);

  store::reset();
  // A failed read must leave the caller's text as it was.
  text = u"kept";
  EXPECT_EQ(manager.get_last_sync(&text), store::codes::not_found);
  EXPECT_EQ(text, u"kept");
}

TEST_F(PollingBookkeeping, SecondsTillIntervalCountFromTheLastSync) {
  const long six_hours_ms = 21600000;
  // The result is the time elapsed minus the interval, in seconds: 0 when the interval has just
  // passed, negative while it is still running.
  EXPECT_EQ(manager.calculate_seconds_till_interval(u"20240101T000000", six_hours_ms), 0);
  hlv::clock::set_fake_utc_seconds(midnight_2024 + six_hours - 1);
  EXPECT_EQ(manager.calculate_seconds_till_interval(u"20240101T000000", six_hours_ms), -1);
  // An empty last sync gives the lowest 32-bit value, which is as far from due as the result can
  // be.
  EXPECT_EQ(manager.calculate_seconds_till_interval(u"", six_hours_ms), std::numeric_limits<std::int32_t>::min());
  // The interval's milliseconds are dropped, not rounded.
  EXPECT_EQ(manager.calculate_seconds_till_interval(u"20240101T055959", 1999), -1);
  // Text in another layout throws here, whereas can_fire_job_now() answers 0 for such text, as the
  // table of due dates shows.
  EXPECT_THROW(manager.calculate_seconds_till_interval(u"20240101", six_hours_ms), std::exception);
  EXPECT_THROW(manager.calculate_seconds_till_interval(u"2024-01-01T00:00:00", six_hours_ms), std::exception);
}

TEST_F(PollingBookkeeping, SyncIsDueOnlyOnceTheIntervalHasPassed) {
  struct row {
    const char* what;
    // Left empty, the setting is not stored at all, which differs from the row that stores an
    // empty string.
    std::optional<std::string> last_sync;
    std::optional<int> polling;
    std::optional<int> override_value;
    std::int64_t now;
    int due;
  } rows[] = {
      {"interval just passed", "20240101T000000", 21600000, {}, midnight_2024 + six_hours, 1},
      {"one second early", "20240101T000000", 21600000, {}, midnight_2024 + six_hours - 1, 0},
      {"override shortens the wait", "20240101T000000", 86400000, 60000, midnight_2024 + 60, 1},
      {"negative override is always due", "20240101T000000", 86400000, -60000, midnight_2024, 1},
      {"interval 0 turns polling off", "20230101T000000", 0, {}, midnight_2024, 0},
      {"override 0 turns polling off", "20230101T000000", 21600000, 0, midnight_2024, 0},
      {"never synchronised", {}, 21600000, {}, midnight_2024, 0},
      {"empty last sync", "", 21600000, {}, midnight_2024, 0},
      {"last sync in the future", "20240102T000000", 21600000, {}, midnight_2024, 0},
      {"centuries ago still counts as old", "14000101T000000", 21600000, {}, midnight_2024, 1},
      {"a date without its time", "20230101", 21600000, {}, midnight_2024, 0},
      {"another layout", "2023-01-01T00:00:00", 21600000, {}, midnight_2024, 0},
      {"another layout with a space", "2023-01-01 00:00:00", 21600000, {}, midnight_2024, 0},
      {"not a date and time", "not-a-date-time", 21600000, {}, midnight_2024, 0},
      {"junk", "yesterday", 21600000, {}, midnight_2024, 0},
  };
  for (const row& r : rows) {
    // Clears what the previous row stored, since a row writes only the settings it names.
    store::reset();
    if (r.last_sync) store::set_string(path, last_sync_name, *r.last_sync);
    if (r.polling) store::set_numeric(path, polling_name, *r.polling);
    if (r.override_value) store::set_numeric(path, override_name, *r.override_value);
    hlv::clock::set_fake_utc_seconds(r.now);
    EXPECT_EQ(manager.can_fire_job_now(), r.due) << r.what;
  }
}

TEST_F(PollingBookkeeping, ADecisionReadsTheClockOnce) {
  store::set_numeric(path, polling_name, 21600000);
  store::set_string(path, last_sync_name, "20240101T000000");
  // A spread of zero adds nothing, so due_at must come out as last sync plus interval to the
  // second.
  store::set_numeric(path, store::utf8(names::sync_spread), 0);
  // Every read of the clock a second later than the one before.
  hlv::clock::set_fake_utc_seconds_ticking(midnight_2024 + 60);
  // Had the time left been worked out from a second reading, the tick between the two would show:
  // 60 + (21600 - 61) gives 21599 instead of 21600.
  EXPECT_EQ(manager.decide_periodic_sync().due_at, midnight_2024 + six_hours);
}

TEST_F(PollingBookkeeping, AnUnreadableLastSyncIsTracedAndNeverDue) {
  store::set_numeric(path, polling_name, 21600000);
  store::set_string(path, last_sync_name, "20230101");
  hlv::tracing::capture_session capture(tracing::provider_control_guid());
  capture.enable(4, 1);
  // However many days pass, the unreadable text does not become due, and each decision traces it
  // again: three decisions, three critical records.
  for (std::int64_t day = 0; day < 3; ++day) {
    hlv::clock::set_fake_utc_seconds(midnight_2024 + day * 86400);
    EXPECT_EQ(manager.can_fire_job_now(), 0);
  }
  EXPECT_EQ(critical_records(capture), 3u);
}

TEST_F(PollingBookkeeping, DecisionGoesThroughTheSlots) {
  // Overrides the three virtual methods, so the test can see whether the decision calls them or
  // goes to the settings store by itself.
  struct scripted : config_store_manager {
    scripted() : config_store_manager(nullptr) {}
    int get_polling_interval(int* interval) override {
      *interval = 1000;
      return 0;
    }
    int get_last_sync(wide_string* text) override {
      *text = u"scripted";
      return 0;
    }
    long calculate_seconds_till_interval(wide_string last_sync, long interval) override {
      // Keeps what it was handed. Returning 0 means the interval has just passed, so the decision
      // must be to fire.
      seen = {last_sync, interval};
      return 0;
    }
    std::pair<wide_string, long> seen;
  } manager;
  EXPECT_EQ(manager.can_fire_job_now(), 1);
  // The text is not a date, yet it arrives unchanged: parsing is left to the overridden method.
  // The interval arrives in milliseconds, as get_polling_interval() gave it.
  EXPECT_EQ(manager.seen, std::make_pair(wide_string(u"scripted"), 1000L));
  // Only the schedule kept beside them is read from the store itself.
  EXPECT_EQ(store::call_count("GetString"), 0);
  // The third argument of a read is the name of the value, after the selector and the path. A read
  // of the interval or its override here would mean that the overridden method had been bypassed.
  for (const auto& call : store::calls("GetNumeric"))
    EXPECT_TRUE(call.arguments[2] == "zrnConfigSyncSpread" || call.arguments[2] == "zrnConfigFailedSyncs")
        << call.arguments[2];
}

}  // namespace
}  // namespace ZRNConfigManager
