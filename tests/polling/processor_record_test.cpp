// The processor keeps each tick's decision where tools read it (the outcomes export) at the
// tick itself, and a due tick's synchronisation once it ends: with the real store manager
// over the in-memory settings store, a set clock and ticks fired by hand.
#include <gtest/gtest.h>

#include <cpprest/json.h>

#include <chrono>
#include <functional>
#include <thread>

#include "src/operation/published_outcomes.h"
#include "src/util/base64.h"
#include "tests/polling/controlled_processor.h"
#include "tests/support/canned_requester.h"
#include "tests/support/fake_clock/fake_clock.h"
#include "tests/support/settings_double/settings_double.h"

namespace ZRNConfigManager::testing {
namespace {

namespace store = hlv::settings_double;
using web::json::value;

constexpr std::int64_t six_in_the_morning = 1704067200 + 6 * 3600;  // 2024-01-01 06:00:00 UTC
const std::string path = "configManager";
const std::string store_url = "https://store-a.example:443";

value processor_record() { return value::parse(store_outcomes_json()).at("processor"); }

// Read as the tools read it, again and again until the worker has got that far: the export
// tells no event.
value await_record(const std::function<bool(const value&)>& ready) {
  for (;;) {
    const value record = processor_record();
    if (!record.is_null() && ready(record)) return record;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TEST(ProcessorRecord, EachTickTellsItsDecisionAndADueOneItsSynchronisation) {
  store::reset();
  store::set_feature_flag("configManagerEnabled", true);
  store::put_block(store::sites_list, store::block_name_for(store_url), "{\"tessary\":{}}");
  hlv::clock::set_fake_utc_seconds(six_in_the_morning);
  store_test::canned_requester requester;
  payload unreachable;
  unreachable.fetch_status = 0;
  unreachable.failure = request_failure::connection_refused;
  requester.answer("/ads/root/url/" + base64url_encode(store_url) + "/product/tessary/os/windows/", unreachable);
  config_store_manager manager(&requester);
  controlled_processor processor(&manager, "recorded");
  EXPECT_TRUE(processor_record().is_null());  // no tick yet
  processor.start();

  // No interval stored: periodic synchronisation is off.
  processor.ticks().fire();
  value record = await_record([](const value& r) { return r.at("tick").as_integer() == 1; });
  EXPECT_EQ(record.at("name").as_string(), "recorded");
  EXPECT_EQ(record.at("decision").as_string(), "off");
  EXPECT_TRUE(record.at("due_at").is_null());
  EXPECT_FALSE(record.at("synchronising").as_bool());
  EXPECT_TRUE(record.at("sync").is_null());

  // Six hours after the last sync: due, and the synchronisation reaches no store.
  store::set_numeric(path, "pollingInterval", 21600000);
  store::set_string(path, "zrnConfigLastSync", "20240101T000000");
  processor.ticks().fire();
  record = await_record([](const value& r) { return r.at("tick").as_integer() == 2 && !r.at("synchronising").as_bool(); });
  EXPECT_EQ(record.at("decision").as_string(), "due");
  EXPECT_EQ(record.at("due_at").as_string(), "2024-01-01T06:00:00Z");
  const value& sync = record.at("sync");
  EXPECT_EQ(sync.at("code").as_integer(), 0);  // the listing's, as for every periodic synchronisation
  const value& account = sync.at("account");
  ASSERT_EQ(account.at("stores").size(), 1u) << account.serialize();
  EXPECT_EQ(account.at("stores").at(0).at("store").as_string(), store_url);
  EXPECT_EQ(account.at("stores").at(0).at("transport_error").as_string(), "connection_refused");
  EXPECT_EQ(account.at("stores").at(0).at("outcome").as_string(), "kept");
  // The same account is the last synchronisation's.
  EXPECT_EQ(value::parse(store_outcomes_json()).at("synchronisation").at("sequence").as_integer(),
            account.at("sequence").as_integer());

  // The next tick backs off until the attempt the failure scheduled.
  processor.ticks().fire();
  record = await_record([](const value& r) { return r.at("tick").as_integer() == 3; });
  EXPECT_EQ(record.at("decision").as_string(), "backing_off");
  EXPECT_EQ(record.at("failures").as_integer(), 1);
  const std::optional<std::string> next = store::string_value(path, "zrnConfigNextAttempt");
  ASSERT_TRUE(next.has_value());
  const std::string expected = next->substr(0, 4) + "-" + next->substr(4, 2) + "-" + next->substr(6, 2) + "T" +
                               next->substr(9, 2) + ":" + next->substr(11, 2) + ":" + next->substr(13, 2) + "Z";
  EXPECT_EQ(record.at("due_at").as_string(), expected);
  EXPECT_TRUE(record.at("sync").is_null());
  EXPECT_TRUE(processor.stop());
}

}  // namespace
}  // namespace ZRNConfigManager::testing
