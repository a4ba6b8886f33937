// What zrnctl watch says from the processor's record: each decision in words and as its JSON
// line, and a due tick's synchronisation with every failed store's cause, told from records
// as the module writes them.
#include <gtest/gtest.h>

#include "tools/zrnctl/watch_view.h"

namespace zrnctl {
namespace {

using web::json::value;

value outcomes_with(const std::string& processor) {
  return value::parse(R"({"discovery":null,"bootstrap_by_store":null,"bootstrap_by_email":null,)"
                      R"("synchronisation":null,"processor":)" +
                      processor + "}");
}

std::string tick_record(const std::string& decision, const std::string& due_at, int failures,
                        const std::string& sync = "null", bool synchronising = false) {
  return R"({"name":"Shared ZRN Thread","tick":4,"time":"2024-01-01T06:00:30Z","decision":")" + decision +
         R"(","due_at":)" + due_at + R"(,"failures":)" + std::to_string(failures) +
         R"(,"synchronising":)" + (synchronising ? "true" : "false") + R"(,"sync":)" + sync + "}";
}

const tick_facts facts{"20240101T000000", 21600000, 1704067200 + 6 * 3600 + 30};

TEST(WatchView, EachDecisionInWordsAndAsItsLine) {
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
    EXPECT_EQ(event.item.at("last_sync").as_string(), "2024-01-01T00:00:00Z");
    EXPECT_EQ(event.item.has_field("due_at"), r.due_at != "null");
    EXPECT_EQ(event.code, 0);
  }
}

TEST(WatchView, ADueTickIsToldOnceItsSynchronisationHasEnded) {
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

  const std::optional<processor_tick> running =
      processor_tick_of(outcomes_with(tick_record("due", due, 0, "null", true)));
  ASSERT_TRUE(running.has_value());
  EXPECT_TRUE(running->synchronising);
  EXPECT_FALSE(running->synchronised);

  const std::optional<processor_tick> ended =
      processor_tick_of(outcomes_with(tick_record("due", due, 0, R"({"code":0,"account":)" + account + "}")));
  ASSERT_TRUE(ended.has_value() && ended->synchronised);
  const watch_event event = synchronisation_event(*ended);
  EXPECT_TRUE(event.lines.empty());
  ASSERT_GE(event.problems.size(), 2u);
  EXPECT_EQ(event.problems[0], "  the synchronisation at 2024-01-01T06:00:31Z failed for 1 of 2 stores: no answer from the service (3)");
  EXPECT_NE(event.problems[1].find("https://b.example:443: no answer from the service: connection refused"),
            std::string::npos)
      << event.problems[1];
  EXPECT_EQ(event.code, 3);
  EXPECT_EQ(event.item.at("event").as_string(), "synchronisation");
  EXPECT_EQ(event.item.at("tick").as_integer(), 4);
  EXPECT_TRUE(event.item.at("synchronisation").at("failed").as_bool());
  EXPECT_EQ(event.item.at("synchronisation").at("stores").size(), 2u);
  EXPECT_TRUE(event.item.at("synchronisation").at("respread").is_null());

  // The success that ends a backoff draws the next one anywhere in the interval, and says so.
  const std::string ended_backoff =
      R"({"sequence":8,"code":0,"started":"2024-01-01T06:00:30Z","finished":"2024-01-01T06:00:31Z",)"
      R"("app_settings":"unchanged","stores":[],"schedule":{"spread":-4200,"respread":"end_of_backoff",)"
      R"("failures_ended":3,"failed_syncs":0,"next_attempt":null}})";
  const watch_event respread = synchronisation_event(
      *processor_tick_of(outcomes_with(tick_record("due", due, 3, R"({"code":0,"account":)" + ended_backoff + "}"))));
  ASSERT_EQ(respread.lines.size(), 2u);
  EXPECT_EQ(respread.lines[1],
            "  the next periodic synchronisation is drawn anywhere in the interval: it ended a backoff after 3 failed "
            "synchronisations");
  EXPECT_EQ(respread.item.at("synchronisation").at("respread").as_string(), "end_of_backoff");

  // A synchronisation whose stores were not kept (a manager of another type) tells its code.
  const watch_event bare =
      synchronisation_event(*processor_tick_of(outcomes_with(tick_record("due", due, 0, R"({"code":0,"account":null})"))));
  ASSERT_EQ(bare.lines.size(), 1u);
  EXPECT_EQ(bare.lines[0], "  the synchronisation of tick 4 ended: success (0)");
}

TEST(WatchView, NoTickOrARecordOfAnotherShapeTellsNothing) {
  EXPECT_FALSE(processor_tick_of(outcomes_with("null")).has_value());
  EXPECT_FALSE(processor_tick_of(outcomes_with(R"({"tick":"four"})")).has_value());
  EXPECT_FALSE(processor_tick_of(value::null()).has_value());
}

}  // namespace
}  // namespace zrnctl
