// The periodic schedule as the store manager keeps it in the settings store: backoff after
// periodic synchronisations that bring no store up to date (no answer, or an answer that
// fails its checks), the service's Retry-After, the spread or re-spread after a success,
// what a restart or a damaged value makes of it, and a caller's synchronisation, which
// never waits for it. Over the in-memory store, a set clock and answers signed by the
// tests' PKI.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "platform/tracing/trace_capture.h"
#include "src/base/tracing.h"
#include "src/operation/published_outcomes.h"
#include "src/store/sync_schedule.h"
#include "src/util/base64.h"
#include "src/util/text_conversions.h"
#include "src/util/utc_text.h"
#include "tests/support/canned_requester.h"
#include "tests/support/engine_steps.h"
#include "tests/support/fake_clock/fake_clock.h"
#include "tests/support/settings_double/settings_double.h"
#include "tests/validation/test_pki.h"
#include "zrn/return_codes.h"
#include "zrn/trace_sources.h"

namespace ZRNConfigManager {
namespace {

namespace store = hlv::settings_double;
using kind = periodic_sync_decision::kind_t;
using store_test::canned_requester;
using validation_test::signing_identity;
using validation_test::test_pki;

// Seconds since the epoch. Schedule values in the settings store mix units: intervals are kept in
// milliseconds, times as UTC text such as 20240101T000000, and the spread in ten-thousandths of
// the interval, so the tests convert everything to seconds before comparing.
constexpr std::int64_t midnight_2024 = 1704067200;  // 2024-01-01 00:00:00 UTC
constexpr std::int64_t six_hours = 6 * 3600;
const std::string path = "configManager";
const std::string store_a = "https://store-a.example:443";
const std::string store_b = "https://store-b.example:443";
// The key is fetched from one path shared by both stores. Tests that count requests to the stores
// subtract the requests made here.
const std::string key_path = "/ads/root/publickey";

// The store's URL holds colons and slashes, so it goes into the request path as a single base64url
// segment. Answers must be registered under exactly this path to be found.
std::string store_path(const std::string& store_url) {
  return "/ads/root/url/" + base64url_encode(store_url) + "/product/tessary/os/windows/";
}

// No answer at all, or a 429/503 carrying this Retry-After.
payload unreachable(const std::string& retry_after = "") {
  payload answer;
  // The status has to be set: the tests use a plain payload() for a refusal by the service, which
  // makes the manager forget a store, while status 0 keeps the store and counts towards the
  // backoff.
  answer.fetch_status = 0;
  answer.retry_after = retry_after;
  return answer;
}

// Exactly one six-hour interval after the last sync that SetUp stores, so with no spread stored a
// periodic synchronisation is due at this very second.
std::int64_t now() { return midnight_2024 + six_hours; }

// The identity whose certificate key_answer() serves. A configuration signed by it passes the
// signature check, and one signed by another identity does not.
const signing_identity& published() { return test_pki::instance().baseline(); }

payload key_answer() {
  web::json::value document = web::json::value::object();
  document[U("certificate")] = web::json::value::string(published().certificate_pem);
  return payload(to_wide(document.serialize()), u"");
}

// A configuration issued at `iat` and valid for a week, signed by `signer`.
payload signed_answer(const signing_identity& signer, std::int64_t iat = now() - 60) {
  // The same text is sent and signed, so it is built once; composing it twice could break the
  // signature through a mere difference in formatting. With the default iat of now() - 60, exp is
  // iat + 604800.
  const std::string body = R"({"tessary":{},"iat":)" + std::to_string(iat) + R"(,"exp":)" +
                           std::to_string(iat + 7 * 24 * 3600) + "}";
  return payload(to_wide(body), to_wide(validation_test::make_token(signer, body)));
}
payload genuine() { return signed_answer(published()); }
payload badly_signed() {
  // Static, so the second key pair is made once and reused by later calls. Its certificate is not
  // the one served at key_path, which is what makes the signature bad.
  static const signing_identity other = test_pki::instance().make_identity();
  return signed_answer(other);
}
payload unsigned_answer() {
  // The body stays valid and in date, so the missing signature is the only reason left for
  // rejecting it.
  payload answer = genuine();
  answer.signature.clear();
  return answer;
}
// Issued eight days ago and valid for seven, so it ran out one day before now(), although its
// signature is good.
payload expired() { return signed_answer(published(), now() - 8 * 24 * 3600); }

// The store manager's messages of level 3 and more severe, from now on.
class manager_traces {
 public:
  // Capturing starts on construction, so tests create this after their preparation; otherwise
  // messages from SetUp or from earlier failures could satisfy a check.
  manager_traces() : capture(tracing::provider_control_guid()) { capture.enable(3, 1); }
  bool has(std::uint16_t number) const {
    // Both number and source must match, so a message with the same number from another source
    // does not count.
    const char* manager =
        trace_sources[static_cast<int>(tracing::trace_source::config_store_manager)].guid;
    for (const auto& record : capture.records())
      if (record.message_number == number && hlv::tracing::to_string(record.source) == manager) return true;
    return false;
  }

 private:
  hlv::tracing::capture_session capture;
};

// Fixture with two stored stores, a six-hour interval and a last sync six hours ago. Both stores
// start unreachable, so a test first lets failures build up and then calls answer_both() to let a
// synchronisation succeed. The outcome is read back from the settings store or through
// decide_periodic_sync().
class PeriodicSync : public ::testing::Test {
 public:  // the tables' steps reach the requester and the answers
  // Table tests call this again for a fresh start per row. It resets the settings, the clock and
  // the registered answers, but not the requester's record of paths or the manager itself, so
  // request counts carry over from row to row.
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
    // Registered again on each call because a table row may have replaced the key's answer with a
    // refusal.
    requester.answer(key_path, key_answer());
  }
  void answer_both(const payload& answer) {
    for (const std::string& url : {store_a, store_b}) requester.answer(store_path(url), answer);
  }
  // Ten-thousandths of the interval: 500 adds a twentieth to the wait, and -5000 takes half of it
  // away.
  static std::optional<int> spread() { return store::numeric(path, "zrnConfigSyncSpread"); }

  // The stored next attempt, in UTC seconds; none when absent or empty.
  static std::optional<std::int64_t> next_attempt() {
    const std::optional<std::string> text = store::string_value(path, "zrnConfigNextAttempt");
    return text ? utc_seconds_of(*text) : std::nullopt;
  }
  static std::optional<int> failures() { return store::numeric(path, "zrnConfigFailedSyncs"); }
  // The wait after one failed periodic synchronisation at now().
  std::int64_t wait_after_one_failure() {
    // The code is success even when neither store answered, so a failure shows only in the stored
    // count. EXPECT is used because gtest's ASSERT macros cannot be used in a function that
    // returns a value.
    EXPECT_EQ(manager.run_periodic_sync(), codes::success);
    EXPECT_EQ(failures(), 1);
    return next_attempt().value_or(0) - now();
  }
  // The clock stands still between the runs, yet each one is counted: run_periodic_sync() does not
  // wait for the next attempt, only decide_periodic_sync() does. The stores must still be
  // unreachable when this is called.
  void back_off(int times) {
    for (int i = 0; i < times; ++i) manager.run_periodic_sync();
  }

  // Declared before the manager, which is given its address: members are built in this order and
  // destroyed in reverse, so the requester outlives the manager.
  canned_requester requester;
  config_store_manager manager{&requester};
};

TEST_F(PeriodicSync, EachFailureWaitsBetweenATickAndADoublingCeilingCapped) {
  std::int64_t clock = now();
  // If the ceiling doubles from the 120 seconds of a first failure, the sixth would reach 3840, so
  // twelve rounds go well past the 3600 cap. The final count of 24 is 12 rounds times 2 stores; it
  // also shows that deciding asks nothing and that the key is not fetched when no store answers.
  for (int n = 1; n <= 12; ++n) {
    // From the second round on, the clock stands exactly at the stored next attempt, so this also
    // checks that the wait ends at that second and not one later.
    ASSERT_EQ(manager.decide_periodic_sync().kind, kind::due) << n;
    EXPECT_EQ(manager.run_periodic_sync(), codes::success);
    // Stops the test on a wrong count, because the bounds below are computed for n failures.
    ASSERT_EQ(failures(), n);
    const std::int64_t wait = next_attempt().value_or(0) - clock;
    EXPECT_GE(wait, 60) << n;
    EXPECT_LE(wait, sync_schedule::backoff_ceiling(n, 21600000)) << n;
    EXPECT_LE(wait, 3600) << n;

    const periodic_sync_decision decision = manager.decide_periodic_sync();
    EXPECT_EQ(decision.kind, kind::backing_off) << n;
    // The decision must return the stored time unchanged; drawing a new wait on each read would
    // move due_at.
    EXPECT_EQ(decision.due_at, clock + wait) << n;
    EXPECT_EQ(decision.failures, n) << n;
    EXPECT_EQ(manager.can_fire_job_now(), 0) << n;
    clock += wait;
    hlv::clock::set_fake_utc_seconds(clock);
  }
  // Every periodic synchronisation asked each stored store once.
  EXPECT_EQ(requester.paths().size(), 24u);
}

TEST_F(PeriodicSync, AnAnswerFailingItsChecksBacksOffLikeNoAnswerAndKeepsTheStoredStore) {
  // Issued after the genuine answers are.
  const std::string claimant = R"({"tessary":{"useForAppConfig":true,"appSettings":{"windows":{}}},"iat":)" +
                               std::to_string(now() - 30) + "}";
  const int app_settings = Settings::categories::machine_app_settings;
  // prepare runs once store a's claim has been applied, and changes the answers or the settings
  // before the one synchronisation. backs_off tells whether that run must be counted as a failure.
  struct row {
    const char* what;
    void (*prepare)(PeriodicSync&);
    bool backs_off;
    int requests;  // of the stores, in the one periodic synchronisation
  } rows[] = {
      {"no answer from either store", [](PeriodicSync&) {}, true, 2},
      {"a bad signature", [](PeriodicSync& t) { t.answer_both(badly_signed()); }, true, 2},
      {"no signature", [](PeriodicSync& t) { t.answer_both(unsigned_answer()); }, true, 2},
      // Asked once more, as a cache on the way may hold the stale answer.
      {"outside its window", [](PeriodicSync& t) { t.answer_both(expired()); }, true, 4},
      {"older than the stored configuration", [](PeriodicSync& t) {
         // The genuine answers are issued at now() - 60. Store a's block already carries now() -
         // 30, so giving store b the same makes both answers older than what is stored. Each store
         // is then asked twice, hence four requests.
         store::put_block(store::sites_list, store::block_name_for(store_b),
                          R"({"tessary":{},"iat":)" + std::to_string(now() - 30) + "}");
         t.answer_both(genuine());
       }, true, 4},
      {"no key to check it with", [](PeriodicSync& t) {
         t.answer_both(genuine());
         t.requester.answer(key_path, payload());
       }, true, 2},
      {"one store up to date, the other badly signed", [](PeriodicSync& t) {
         // Store b's block from SetUp has no iat, so the genuine answer is not older than it and
         // is accepted. One store up to date is enough to avoid a backoff.
         t.requester.answer(store_path(store_a), badly_signed());
         t.requester.answer(store_path(store_b), genuine());
       }, false, 2},
      {"one store refused by the service, the other unreachable",
       [](PeriodicSync& t) { t.requester.answer(store_path(store_b), payload()); }, true, 2},
      {"every store refused by the service: both forgotten", [](PeriodicSync& t) { t.answer_both(payload()); }, false,
       2},
      {"no stored store", [](PeriodicSync&) {
         // The reset also drops the feature flag, so it is set again; otherwise this row would
         // only repeat the one with the flag off.
         store::reset();
         store::set_feature_flag("configManagerEnabled", true);
       }, false, 0},
      {"feature flag off", [](PeriodicSync&) { store::set_feature_flag("configManagerEnabled", false); }, false, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    SetUp();
    // Store a claims the app settings, and they are applied from its block.
    store::put_block(store::sites_list, store::block_name_for(store_a), claimant);
    // Applies store a's claim so that there is a path mapping to lose. The mapping is read before
    // prepare, to be compared after the failed synchronisation.
    ASSERT_EQ(store_engine::of(manager).set_config_store_category_path(to_wide(store_a)), 1);
    const std::optional<std::string> mapping = store::path_mapping(app_settings);
    r.prepare(*this);
    const std::optional<std::string> block_a = store::block(store::sites_list, store::block_name_for(store_a));
    // Key requests are left out because their number depends on whether an answer gets as far as
    // the signature check. The requester's record spans the rows, so the count is taken as a
    // difference.
    const auto store_requests = [this] { return requester.paths().size() - requester.queries(key_path); };
    const std::size_t before = store_requests();
    manager.run_periodic_sync();
    EXPECT_EQ(store_requests() - before, static_cast<std::size_t>(r.requests));
    // Such a run leaves no count behind, whether it succeeded or had nothing to ask. The checks on
    // store a's block are skipped, since in some of these rows the store is gone.
    if (!r.backs_off) {
      EXPECT_EQ(failures(), std::nullopt);
      continue;
    }
    EXPECT_EQ(failures(), 1);
    const periodic_sync_decision decision = manager.decide_periodic_sync();
    EXPECT_EQ(decision.kind, kind::backing_off);
    // After a first failure the wait lies between 60 and 120 seconds, the same for a rejected
    // answer as for none.
    EXPECT_GE(decision.due_at, now() + 60);
    EXPECT_LE(decision.due_at, now() + 120);
    // Nothing of the store is lost: its block as it was, its claim still applied.
    EXPECT_EQ(store::block(store::sites_list, store::block_name_for(store_a)), block_a);
    EXPECT_EQ(store::path_mapping(app_settings), mapping);
  }
}

TEST_F(PeriodicSync, TheProcessorsSuccessKeepsTheCadenceAndEveryOtherSuccessReSpreads) {
  struct row {
    const char* what;
    int failures_before;
    int (*run)(config_store_manager&);
    // The two bootstraps return no_claimant because neither store claims the app settings. The
    // stores were still brought up to date, so the schedule treats them as successes.
    int code;
    bool respreads;
  } rows[] = {
      {"the processor's synchronisation", 0, [](config_store_manager& m) { return m.run_periodic_sync(); },
       codes::success, false},
      // Both stores succeed: the second must not undo the first one's re-spread.
      {"the processor's synchronisation that ends a backoff", 3,
       [](config_store_manager& m) { return m.run_periodic_sync(); }, codes::success, true},
      {"a caller's synchronisation of given stores", 0, [](config_store_manager& m) {
         std::set<wide_string> given{to_wide(store_a), to_wide(store_b)};
         return m.bootstrap_config_store(&given);
       }, codes::success, true},
      {"a caller's synchronisation of the stored stores", 0,
       [](config_store_manager& m) { return m.bootstrap_config_store(); }, codes::success, true},
      {"a bootstrap by store", 0,
       [](config_store_manager& m) { return m.bootstrap_config_store_by_store(to_wide(store_a)); }, codes::no_claimant,
       true},
      {"a bootstrap by e-mail", 0, [](config_store_manager& m) {
         std::map<wide_string, int> stores{{to_wide(store_a), 0}, {to_wide(store_b), 0}};
         return m.bootstrap_config_store_by_email(u"ada@store-a.example", &stores);
       }, codes::no_claimant, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    std::set<int> spreads;
    // Thirty fresh starts per row, to gather enough drawn spreads for the check on their variety
    // below.
    for (int attempt = 0; attempt < 30; ++attempt) {
      SetUp();
      // Must come before answer_both(), while the stores are still unreachable, or no failures
      // would build up.
      back_off(r.failures_before);
      ASSERT_EQ(failures(), r.failures_before == 0 ? std::nullopt : std::optional<int>(r.failures_before));
      answer_both(genuine());
      manager_traces traces;
      EXPECT_EQ(r.run(manager), r.code);
      EXPECT_EQ(failures(), std::nullopt);
      ASSERT_TRUE(spread().has_value());
      spreads.insert(*spread());
      // Message 358 marks a re-spread, so it has to be absent when the processor succeeds without
      // a backoff before it.
      EXPECT_EQ(traces.has(358), r.respreads);
      // The interval the service's answers set: a day, as neither store claims the app settings.
      const std::int64_t interval = store::numeric(path, "pollingInterval").value_or(0) / 1000;
      ASSERT_EQ(interval, 24 * 3600);
      const periodic_sync_decision decision = manager.decide_periodic_sync();
      ASSERT_EQ(decision.kind, kind::waiting);
      // The success has just made now() the last sync. A spread of -2500 gives now() + 86400 -
      // 21600, a quarter of a day early; 500 gives 4320 seconds more than a day.
      EXPECT_EQ(decision.due_at, now() + interval + interval * *spread() / 10000);
      if (r.respreads) {
        // Anywhere in the interval after the success, never after it.
        EXPECT_GT(decision.due_at, now());
        EXPECT_LE(decision.due_at, now() + interval);
      } else {
        // An ordinary spread only delays, by at most a tenth of the interval, here 8640 seconds.
        // The processor thus keeps roughly its daily rhythm.
        EXPECT_GE(decision.due_at, now() + interval);
        EXPECT_LE(decision.due_at, now() + interval + interval / 10);
      }
    }
    // A spread that was fixed or reused would leave a single value in the set. The margin below 30
    // allows for draws that happen to coincide.
    EXPECT_GT(spreads.size(), 20u);  // drawn afresh at each success
  }
}

TEST_F(PeriodicSync, TheOperationsRecordSaysWhatItLeftForTheSchedule) {
  using operation = int (*)(store_engine&, operation_context&);
  // Runs one operation on the engine with a context of its own, finishes the context with the
  // resulting code, and then reads the schedule from the published outcomes.
  const auto schedule_of_last_sync = [this](operation_kind kind, operation run) {
    operation_context context(kind, cancellation_token(), true);
    context.finish(run(store_engine::of(manager), context));
    return web::json::value::parse(store_outcomes_json()).at(U("synchronisation")).at(U("schedule"));
  };
  const auto periodic = [](store_engine& e, operation_context& c) { return e.run_periodic_sync(c); };

  back_off(1);
  web::json::value schedule = schedule_of_last_sync(operation_kind::periodic_synchronisation, periodic);
  // One failure from back_off() and one from the recorded run.
  EXPECT_EQ(schedule.at(U("failed_syncs")).as_integer(), 2);
  // The record uses the long form, such as 2024-01-01T06:01:30Z with its 20 characters, not the
  // 15-character form kept in the settings store.
  EXPECT_EQ(schedule.at(U("next_attempt")).as_string().size(), 20u);  // RFC 3339 UTC
  EXPECT_TRUE(schedule.at(U("spread")).is_null());

  answer_both(genuine());
  schedule = schedule_of_last_sync(operation_kind::periodic_synchronisation, periodic);
  // The success ends two failures, so the record gives the reason for the re-spread and the count
  // it cleared, and no next attempt remains.
  EXPECT_EQ(schedule.at(U("respread")).as_string(), "end_of_backoff");
  EXPECT_EQ(schedule.at(U("failures_ended")).as_integer(), 2);
  EXPECT_EQ(schedule.at(U("spread")).as_integer(), *spread());
  EXPECT_TRUE(schedule.at(U("next_attempt")).is_null());

  schedule = schedule_of_last_sync(operation_kind::periodic_synchronisation, periodic);
  // A second success has no backoff to end, so its spread is an ordinary one, zero or more.
  EXPECT_TRUE(schedule.at(U("respread")).is_null());
  EXPECT_GE(schedule.at(U("spread")).as_integer(), 0);

  // A caller's synchronisation re-spreads even though no failures came before it, hence a
  // failures_ended of 0.
  schedule = schedule_of_last_sync(operation_kind::synchronisation,
                                   [](store_engine& e, operation_context& c) { return e.bootstrap_config_store(c); });
  EXPECT_EQ(schedule.at(U("respread")).as_string(), "caller");
  EXPECT_EQ(schedule.at(U("failures_ended")).as_integer(), 0);
}

// The due time is last sync + interval + interval * spread / 10000: for 500 that is 21600 + 1080
// seconds. Values outside -10000 to 1000 are not clamped but treated as if none were stored.
TEST_F(PeriodicSync, AStoredSpreadReadsAsDocumented) {
  // The last sync at midnight, now six in the morning, a six-hour interval.
  struct row {
    const char* what;
    void (*store_spread)();
    std::int64_t due_after_last_sync;
    std::uint16_t traced;  // 0: nothing out of the ordinary
  } rows[] = {
      {"none stored", [] {}, six_hours, 356},
      {"an older version's spread", [] { store::set_numeric(path, "zrnConfigSyncSpread", 500); },
       six_hours + 1080, 0},
      {"the largest ordinary spread", [] { store::set_numeric(path, "zrnConfigSyncSpread", 1000); },
       six_hours + 2160, 0},
      {"a re-spread to half the interval", [] { store::set_numeric(path, "zrnConfigSyncSpread", -5000); },
       six_hours / 2, 0},
      {"the earliest re-spread", [] { store::set_numeric(path, "zrnConfigSyncSpread", -10000); }, 0, 0},
      {"beyond a tenth", [] { store::set_numeric(path, "zrnConfigSyncSpread", 1001); }, six_hours, 341},
      {"before the last sync", [] { store::set_numeric(path, "zrnConfigSyncSpread", -10001); }, six_hours, 341},
      {"of the wrong type", [] { store::set_string(path, "zrnConfigSyncSpread", "0.1"); }, six_hours, 356},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    SetUp();
    r.store_spread();
    manager_traces traces;
    const periodic_sync_decision decision = manager.decide_periodic_sync();
    EXPECT_EQ(decision.due_at, midnight_2024 + r.due_after_last_sync);
    // Without a spread the due time equals now(), which already counts as due.
    EXPECT_EQ(decision.kind, decision.due_at <= now() ? kind::due : kind::waiting);
    if (r.traced != 0) {
      EXPECT_TRUE(traces.has(r.traced));
    }
    // Keeps the two messages apart: a row expecting 341 (out of range) must not bring 356 (none
    // readable), and the other rows must not bring 341.
    EXPECT_FALSE(traces.has(r.traced == 341 ? 356 : 341));
  }
}

TEST_F(PeriodicSync, RetryAfterInEitherFormIsAFloorBoundedToTheIntervalAndTraced) {
  struct row {
    const char* what;
    std::string header;
    // The header sets a floor and the draw of a first failure, up to 120 seconds, comes on top:
    // 600 gives 600 to 720. The sum stays within the six-hour interval, and the wait does not fall
    // below 60.
    std::int64_t shortest, longest;  // bounds of the wait
    std::uint16_t traced;            // what the header asked for, or that it is unreadable
    bool bounded;                    // and that the backoff took less or more than that
  } rows[] = {
      {"seconds", "600", 600, 720, 351, false},
      {"an HTTP date", "Mon, 01 Jan 2024 06:15:00 GMT", 900, 1020, 351, false},
      {"zero", "0", 60, 120, 351, false},
      {"beyond the interval", "1000000000000", six_hours, six_hours, 351, true},
      {"beyond any count", "99999999999999999999", six_hours, six_hours, 351, true},
      {"a date in 2100", "Fri, 01 Jan 2100 00:00:00 GMT", six_hours, six_hours, 351, true},
      {"a date in the past", "Sun, 31 Dec 2023 23:00:00 GMT", 60, 120, 351, true},
      {"negative", "-5", 60, 120, 350, false},
      {"malformed", "in a while", 60, 120, 350, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    SetUp();
    manager_traces traces;
    requester.answer(store_path(store_a), unreachable(r.header));
    const std::int64_t wait = wait_after_one_failure();
    EXPECT_GE(wait, r.shortest);
    EXPECT_LE(wait, r.longest);
    EXPECT_TRUE(traces.has(r.traced));
    // Message 359 appears when the limits changed what was asked, such as a date in the past. Zero
    // does not bring it, although the wait is still at least 60 seconds.
    EXPECT_EQ(traces.has(359), r.bounded);
  }
  // Of two stores' waits, the longer, with the draw above it.
  SetUp();
  // The floor is 1200, the longer of the two, whichever store is asked first; with up to 120
  // seconds drawn on top the wait ends by 1320.
  requester.answer(store_path(store_a), unreachable("600"));
  requester.answer(store_path(store_b), unreachable("1200"));
  const std::int64_t wait = wait_after_one_failure();
  EXPECT_GE(wait, 1200);
  EXPECT_LE(wait, 1320);
}

TEST_F(PeriodicSync, TheScheduleSurvivesARestartAndADamagedValueCountsAsNoFailure) {
  back_off(2);
  const periodic_sync_decision before = manager.decide_periodic_sync();
  ASSERT_EQ(before.kind, kind::backing_off);
  {
    // This requester has no answers registered: the new manager must find the schedule in the
    // settings store alone.
    canned_requester other_requester;
    config_store_manager restarted(&other_requester);
    const periodic_sync_decision after = restarted.decide_periodic_sync();
    EXPECT_EQ(after.kind, kind::backing_off);
    EXPECT_EQ(after.due_at, before.due_at);
    EXPECT_EQ(after.failures, 2);
  }

  // Ten minutes ahead lies well within the interval, so in the rows that damage the count the next
  // attempt itself is acceptable.
  const std::string next = utc_text(now() + 600);
  struct row {
    const char* what;
    // The time is passed in because a lambda converted to a function pointer cannot capture it.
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
  };
  for (const row& r : rows) {
    SetUp();
    r.damage(next);
    manager_traces traces;
    const periodic_sync_decision decision = manager.decide_periodic_sync();
    // With the damaged backoff set aside, the ordinary schedule decides, and the last sync is a
    // full interval old.
    EXPECT_EQ(decision.kind, kind::due) << r.what;
    EXPECT_EQ(decision.failures, 0) << r.what;
    EXPECT_TRUE(traces.has(r.traced)) << r.what;
    // The next failure starts the count again.
    EXPECT_LE(wait_after_one_failure(), 120) << r.what;
  }
}

TEST_F(PeriodicSync, ACallersSynchronisationIsNeverDelayedAndNeverCounted) {
  back_off(3);
  // Replaces the drawn time by a fixed one, so that the last check can compare exactly. An hour
  // ahead is within the interval and is therefore accepted.
  store::set_string(path, "zrnConfigNextAttempt", utc_text(now() + 3600));
  ASSERT_EQ(manager.decide_periodic_sync().kind, kind::backing_off);
  requester.answer(store_path(store_a), unreachable("600"));

  std::set<wide_string> given{to_wide(store_a), to_wide(store_b)};
  // Both stores are unreachable and a backoff is running, yet the caller's synchronisation goes
  // ahead and reports success.
  EXPECT_EQ(manager.bootstrap_config_store(&given), codes::success);
  EXPECT_EQ(manager.bootstrap_config_store(), codes::success);
  // Three periodic runs and two by the caller, each asking 2 stores: 6 + 4 = 10.
  EXPECT_EQ(requester.paths().size(), 3u * 2 + 4);
  EXPECT_EQ(failures(), 3);
  // Neither the caller's failures nor the Retry-After of 600 they received has moved the next
  // attempt.
  EXPECT_EQ(next_attempt(), now() + 3600);
}

}  // namespace
}  // namespace ZRNConfigManager
