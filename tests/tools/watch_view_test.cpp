// What zrnctl watch says from the processor's record: each decision in words and as its JSON
// line, and a due tick's synchronisation with every failed store's cause, told from records
// as the module writes them.
#include <gtest/gtest.h>

#include <algorithm>

#include "tools/zrnctl/watch_view.h"

namespace zrnctl {
namespace {

using web::json::value;

// Wraps a processor record in the outer document with every other field null. `processor` is
// spliced in as raw JSON, so "null" stands for no record at all.
value outcomes_with(const std::string& processor) {
  return value::parse(R"({"discovery":null,"bootstrap_by_store":null,"bootstrap_by_email":null,)"
                      R"("synchronisation":null,"processor":)" +
                      processor + "}");
}

// `due_at` and `sync` go in as raw JSON, so the caller brings the quotes or the word null, while
// `decision` gets its quotes here. The tick number 4 and the time 06:00:30 are fixed, and the
// expectations below rely on both.
std::string tick_record(const std::string& decision, const std::string& due_at, int failures,
                        const std::string& sync = "null", bool synchronising = false) {
  return R"({"name":"Shared ZRN Thread","tick":4,"time":"2024-01-01T06:00:30Z","decision":")" + decision +
         R"(","due_at":)" + due_at + R"(,"failures":)" + std::to_string(failures) +
         R"(,"synchronising":)" + (synchronising ? "true" : "false") + R"(,"sync":)" + sync + "}";
}

// The last value is 2024-01-01 00:00:00 UTC plus 6 h and 30 s, which is 06:00:30, the time in the
// tick record. The waits are told from it: due at 07:00:30 reads "in 1 h" and 06:02:30 reads "in 2
// min". The 21600000 ms are the "6 h after the last sync".
const tick_facts facts{"20240101T000000", 21600000, 1704067200 + 6 * 3600 + 30};

TEST(WatchView, EachDecisionInWordsAndAsItsLine) {
  // `decision` is the record's spelling and `kind` the one in the JSON line, which may differ:
  // "waiting" becomes "not due". `words` is checked twice, after the time and tick number in the
  // text line and alone in the JSON, so the two cannot drift apart.
  struct row {
    std::string decision;
    std::string due_at;
    int failures;
    std::string words;
    std::string kind;
  } rows[] = {
      {"due", R"("2024-01-01T06:00:00Z")", 0, "due: the processor synchronises the stored stores", "due"},
      {"waiting", R"("2024-01-01T07:00:30Z")", 0,
       "not due until 2024-01-01 07:00:30 UTC (in 1 h; 6 h after the last sync, moved by the spread drawn at it)",
       "not due"},
      {"backing_off", R"("2024-01-01T06:02:30Z")", 3,
       "backing off until 2024-01-01 06:02:30 UTC (in 2 min) after 3 failed synchronisations", "backing off"},
      {"off", "null", 0, "not due: no polling interval (periodic synchronisation off)", "off"},
      {"never_synchronised", "null", 0, "not due: no synchronisation has succeeded yet", "never synchronised"},
      {"unreadable_last_sync", "null", 0, "not due: the last sync time '20240101T000000' cannot be read",
       "unreadable last sync"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.decision);
    const std::optional<processor_tick> tick = processor_tick_of(outcomes_with(tick_record(r.decision, r.due_at, r.failures)));
    // The optional is dereferenced below, so an empty one has to end the test here.
    ASSERT_TRUE(tick.has_value());
    const watch_event event = tick_event(*tick, facts);
    ASSERT_EQ(event.lines.size(), 1u);
    EXPECT_EQ(event.lines[0], "2024-01-01T06:00:30Z tick 4: " + r.words);
    EXPECT_EQ(event.item.at("event").as_string(), "tick");
    EXPECT_EQ(event.item.at("tick").as_integer(), 4);
    EXPECT_EQ(event.item.at("kind").as_string(), r.kind);
    EXPECT_EQ(event.item.at("due").as_bool(), r.decision == "due");
    EXPECT_EQ(event.item.at("decision").as_string(), r.words);
    EXPECT_EQ(event.item.at("failures").as_integer(), r.failures);
    // The last sync comes from the facts, rewritten from 20240101T000000, so it is the same in
    // every row, also where the decision calls it unreadable.
    EXPECT_EQ(event.item.at("last_sync").as_string(), "2024-01-01T00:00:00Z");
    // A null due time leaves the field out instead of writing null, as in the last three rows.
    EXPECT_EQ(event.item.has_field("due_at"), r.due_at != "null");
    // Telling a tick is no failure in itself, even in the row that backs off after 3 failed
    // synchronisations.
    EXPECT_EQ(event.code, 0);
  }
}

TEST(WatchView, ADueTickIsToldOnceItsSynchronisationHasEnded) {
  // The account's own code is 0 although its second store has code 3, so a failure can be told
  // only by looking at the stores.
  const std::string account =
      R"({"sequence":7,"code":0,"started":"2024-01-01T06:00:30Z","finished":"2024-01-01T06:00:31Z",)"
      R"("app_settings":"unchanged","stores":[)"
      R"({"store":"https://a.example:443","code":0,"fetched":true,"endpoint":"https://service.example/a",)"
      R"("http_status":200,"transport_error":null,"detail":null,"outcome":"applied","reason":null,)"
      R"("settings_write_refused":false},)"
      R"({"store":"https://b.example:443","code":3,"fetched":true,"endpoint":"https://service.example/b",)"
      R"("http_status":null,"transport_error":"connection_refused","detail":"Connection refused","outcome":"kept",)"
      R"("reason":null,"settings_write_refused":false}]})";
  const std::string due = R"("2024-01-01T06:00:00Z")";

  // The tick is due and its synchronisation has begun, but `sync` is still null: there is a tick
  // to tell and no result yet.
  const std::optional<processor_tick> running =
      processor_tick_of(outcomes_with(tick_record("due", due, 0, "null", true)));
  ASSERT_TRUE(running.has_value());
  EXPECT_TRUE(running->synchronising);
  EXPECT_FALSE(running->synchronised);

  const std::optional<processor_tick> ended =
      processor_tick_of(outcomes_with(tick_record("due", due, 0, R"({"code":0,"account":)" + account + "}")));
  ASSERT_TRUE(ended.has_value() && ended->synchronised);
  const watch_event event = synchronisation_event(*ended);
  // With a failed store the words go to `problems`, the summary first and then the store with its
  // cause, and nothing is left in `lines`.
  EXPECT_TRUE(event.lines.empty());
  ASSERT_GE(event.problems.size(), 2u);
  EXPECT_EQ(event.problems[0], "  the synchronisation at 2024-01-01T06:00:31Z failed for 1 of 2 stores: no answer from the service (3)");
  EXPECT_NE(event.problems[1].find("https://b.example:443: no answer from the service: connection refused"),
            std::string::npos)
      << event.problems[1];
  // Both codes in the record outside the stores are 0, so this 3 is that of the store that was
  // refused.
  EXPECT_EQ(event.code, 3);
  EXPECT_EQ(event.item.at("event").as_string(), "synchronisation");
  EXPECT_EQ(event.item.at("tick").as_integer(), 4);
  EXPECT_TRUE(event.item.at("synchronisation").at("failed").as_bool());
  EXPECT_EQ(event.item.at("synchronisation").at("stores").size(), 2u);
  // The account has no "schedule", and the JSON line then carries both fields as null rather than
  // dropping them.
  EXPECT_TRUE(event.item.at("synchronisation").at("respread").is_null());
  EXPECT_TRUE(event.item.at("synchronisation").at("schedule").is_null());

  // Stores that failed for one cause get its hint once.
  const std::string refused =
      R"({"code":3,"fetched":true,"endpoint":"https://service.example/x","http_status":null,)"
      R"("transport_error":"connection_refused","detail":"Connection refused","outcome":"kept"})";
  // `substr(1)` drops the opening brace of `refused`, so its fields continue the object begun with
  // "store". The two stores differ only in their address.
  const std::string two_refused = R"({"sequence":9,"code":0,"finished":"2024-01-01T06:00:31Z","app_settings":"unchanged",)"
                                  R"("stores":[{"store":"https://a.example:443",)" + refused.substr(1) +
                                  R"(,{"store":"https://b.example:443",)" + refused.substr(1) + "]}";
  const watch_event same_cause = synchronisation_event(
      *processor_tick_of(outcomes_with(tick_record("due", due, 0, R"({"code":0,"account":)" + two_refused + "}"))));
  // `rfind` with position 0 tests whether the line starts with the prefix. Two refused stores must
  // give one such line.
  EXPECT_EQ(std::count_if(same_cause.problems.begin(), same_cause.problems.end(),
                          [](const std::string& line) { return line.rfind("    hint: ", 0) == 0; }),
            1)
      << ::testing::PrintToString(same_cause.problems);

  // A synchronisation whose stores were not kept (a manager of another type) tells its code.
  const watch_event bare =
      synchronisation_event(*processor_tick_of(outcomes_with(tick_record("due", due, 0, R"({"code":0,"account":null})"))));
  // Without an account there are no stores to count, so the line is made from the tick's number
  // and the code beside the null account.
  ASSERT_EQ(bare.lines.size(), 1u);
  EXPECT_EQ(bare.lines[0], "  the synchronisation of tick 4 ended: success (0)");
}

// What a synchronisation left for the next periodic one, from its record's "schedule".
TEST(WatchView, ASynchronisationSaysWhatItLeftForTheNextOne) {
  const std::string due = R"("2024-01-01T06:00:00Z")";
  // Rows with empty `stores` are successes, and the last one has a store that timed out. The
  // spread is in hundredths of a percent: 420 is told as +4.2%. In the re-spread rows the line
  // gives the reason instead of the number, with "failure" in the singular for 1.
  const struct {
    const char* what;
    int code;
    std::string stores;
    std::string schedule;
    std::string line;  // the event's last line or problem
  } rows[] = {
      {"a caller's", 0, "", R"({"spread":-4200,"respread":"caller","failures_ended":0,"failed_syncs":0,"next_attempt":null})",
       "  re-spread over the interval after a caller's sync or bootstrap"},
      {"the end of a backoff", 0, "",
       R"({"spread":-4200,"respread":"end_of_backoff","failures_ended":3,"failed_syncs":0,"next_attempt":null})",
       "  re-spread: this success ended a backoff after 3 failures"},
      {"the end of a one-failure backoff", 0, "",
       R"({"spread":-10,"respread":"end_of_backoff","failures_ended":1,"failed_syncs":0,"next_attempt":null})",
       "  re-spread: this success ended a backoff after 1 failure"},
      {"the processor's own success", 0, "",
       R"({"spread":420,"respread":null,"failures_ended":0,"failed_syncs":0,"next_attempt":null})", "  spread +4.2%"},
      {"a failure", 0,
       R"({"store":"https://a.example:443","code":3,"fetched":true,"endpoint":"https://service.example/a",)"
       R"("http_status":null,"transport_error":"timed_out","detail":"Operation timed out","outcome":"kept"})",
       R"({"spread":null,"respread":null,"failures_ended":0,"failed_syncs":4,"next_attempt":"2024-01-01T06:09:10Z"})",
       "  backing off: failure 4, next attempt 2024-01-01 06:09:10 UTC"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string account = R"({"sequence":8,"code":)" + std::to_string(row.code) +
                                R"(,"finished":"2024-01-01T06:00:31Z","app_settings":"unchanged","stores":[)" +
                                row.stores + R"(],"schedule":)" + row.schedule + "}";
    const watch_event event = synchronisation_event(
        *processor_tick_of(outcomes_with(tick_record("due", due, 0, R"({"code":0,"account":)" + account + "}"))));
    // A failure's backoff follows its causes, before the hints.
    const std::vector<std::string>& said = row.stores.empty() ? event.lines : event.problems;
    // Stops before `back()` below, which needs at least one line.
    ASSERT_FALSE(said.empty());
    EXPECT_NE(std::find(said.begin(), said.end(), row.line), said.end()) << ::testing::PrintToString(said);
    if (!row.stores.empty()) {
      // The backoff line was found above and the last line is a hint, so the backoff cannot have
      // slipped behind the hints.
      EXPECT_EQ(said.back().rfind("    hint: ", 0), 0u) << ::testing::PrintToString(said);
    }
    // The JSON line has the same words without the two spaces of indentation, which `substr(2)`
    // cuts off.
    EXPECT_EQ(event.item.at("synchronisation").at("schedule").as_string(), row.line.substr(2));
  }
}

// The closing words: the counts, and a conclusion only when every synchronisation failed.
TEST(WatchView, TheLastLineSaysWhenEverySynchronisationFailed) {
  // The two events differ only in their code, and that is enough for the tally to tell a failure
  // from a success.
  watch_event went_through, failed;
  failed.code = 3;
  watch_tally tally;
  // Ticks are set by hand here, and counting synchronisations leaves them alone: all three closing
  // lines say 7.
  tally.ticks = 7;
  EXPECT_EQ(tally.stopped_words(), "stopped after 7 ticks; 0 synchronisations, 0 failed");
  EXPECT_EQ(tally.conclusion(), "");  // nothing ran, so nothing failed
  tally.count(failed);
  tally.count(failed);
  EXPECT_EQ(tally.stopped_words(), "stopped after 7 ticks; 2 synchronisations, 2 failed");
  EXPECT_EQ(tally.conclusion(), "every synchronisation failed (2 of 2), the last with no answer from the service (3)");
  // One success among three takes the conclusion away, while the 2 failures stay in the count.
  tally.count(went_through);
  EXPECT_EQ(tally.conclusion(), "");
  EXPECT_EQ(tally.stopped_words(), "stopped after 7 ticks; 3 synchronisations, 2 failed");
}

// Three ways to have no tick: a null processor, a record whose tick is text instead of a number,
// and a document that is itself null. Each must give an empty optional, since an exception would
// fail the test.
TEST(WatchView, NoTickOrARecordOfAnotherShapeTellsNothing) {
  EXPECT_FALSE(processor_tick_of(outcomes_with("null")).has_value());
  EXPECT_FALSE(processor_tick_of(outcomes_with(R"({"tick":"four"})")).has_value());
  EXPECT_FALSE(processor_tick_of(value::null()).has_value());
}

}  // namespace
}  // namespace zrnctl
