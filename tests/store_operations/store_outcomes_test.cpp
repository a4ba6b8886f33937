// What a synchronisation records of each store for tools: the fetch's code, the endpoint,
// the HTTP status or the transport's failure, and whether the store was kept or forgotten,
// and why; nothing is recorded of an operation whose context does not keep its account (only
// the facades' and the poller's do), and a newer operation of a kind replaces the older one's
// record.
#include <gtest/gtest.h>

#include <cpprest/json.h>

#include <thread>

#include "src/operation/published_outcomes.h"
#include "src/store/store_engine.h"
#include "src/util/base64.h"
#include "src/util/text_conversions.h"
#include "tests/support/canned_requester.h"
#include "tests/support/settings_double/settings_double.h"
#include "zrn/config_store_manager.h"
#include "zrn/return_codes.h"

namespace ZRNConfigManager {
namespace {

namespace store = hlv::settings_double;
using web::json::value;

const std::string store_a = "https://store-a.example:443";
const std::string store_b = "https://store-b.example:443";
const std::string store_c = "https://store-c.example:443";

std::string store_path(const std::string& store_url) {
  return "/ads/root/url/" + base64url_encode(store_url) + "/product/tessary/os/windows/";
}

// Builds an answer without a value. A fetch_status of 0 stands for a transient failure that keeps
// the store, and -1 for a refusal that forgets it; the remaining fields are what the record should
// repeat.
payload failed_answer(int fetch_status, int http_status, request_failure failure, const std::string& detail) {
  payload answer;
  answer.fetch_status = fetch_status;
  answer.requested_url = "https://service.example/asked";
  answer.http_status = http_status;
  answer.failure = failure;
  answer.failure_detail = detail;
  return answer;
}

// Indexes a record's stores by URL, so the checks do not depend on their order. A URL listed twice
// would keep just the later item.
std::map<std::string, value> stores_of(const value& record) {
  std::map<std::string, value> by_url;
  for (const value& item : record.at("stores").as_array()) by_url[item.at("store").as_string()] = item;
  return by_url;
}

// Three stored stores, one for each fate: store_a times out, store_b is refused with a 404, and
// store_c has no canned answer because the tests never name it.
class store_outcomes : public testing::Test {
 protected:
  void SetUp() override {
    store::reset();
    store::set_feature_flag("configManagerEnabled", true);
    for (const std::string& url : {store_a, store_b, store_c})
      store::put_block(store::sites_list, store::block_name_for(url), "{\"tessary\":{}}");
    requester.answer(store_path(store_a), failed_answer(0, 0, request_failure::timed_out, "Operation timed out"));
    requester.answer(store_path(store_b), failed_answer(-1, 404, request_failure::none, ""));
  }
  store_test::canned_requester requester;
  config_store_manager manager{&requester};
};

TEST_F(store_outcomes, a_synchronisation_records_each_stores_fate_and_cause) {
  // store_c is stored but left out, which makes it the one forgotten without a fetch.
  std::set<wide_string> named{to_wide(store_a), to_wide(store_b)};
  // The final true makes the context keep its account; with false nothing would be published.
  operation_context recorded(operation_kind::synchronisation, cancellation_token(), true);
  // The record is read only after finish, which takes the operation's code and hands it back for
  // the comparison below.
  const int code = recorded.finish(store_engine::of(manager).bootstrap_config_store(recorded, &named));
  const value document = value::parse(store_outcomes_json());
  const value& record = document.at("synchronisation");
  EXPECT_EQ(record.at("code").as_integer(), code);
  EXPECT_EQ(record.at("app_settings").as_string(), "reset");
  EXPECT_EQ(record.at("finished").as_string().back(), 'Z');
  const std::map<std::string, value> by_url = stores_of(record);
  ASSERT_EQ(by_url.size(), 3u) << record.serialize();

  const value& a = by_url.at(store_a);
  EXPECT_EQ(a.at("code").as_integer(), codes::no_answer);
  EXPECT_EQ(a.at("transport_error").as_string(), "timed_out");
  EXPECT_EQ(a.at("detail").as_string(), "Operation timed out");
  EXPECT_EQ(a.at("endpoint").as_string(), "https://service.example/asked");
  // The canned status of 0 means that no HTTP response arrived, so it is recorded as null and not
  // as a number.
  EXPECT_TRUE(a.at("http_status").is_null());
  EXPECT_EQ(a.at("outcome").as_string(), "kept");

  const value& b = by_url.at(store_b);
  EXPECT_EQ(b.at("http_status").as_integer(), 404);
  // Here a response did arrive, so the status is filled in and the transport error is null, the
  // reverse of store_a.
  EXPECT_TRUE(b.at("transport_error").is_null());
  EXPECT_EQ(b.at("outcome").as_string(), "forgotten");
  EXPECT_EQ(b.at("reason").as_string(), "refused by the service");

  const value& c = by_url.at(store_c);
  // No request was made for this store, so there is no fetch code to report either.
  EXPECT_FALSE(c.at("fetched").as_bool());
  EXPECT_TRUE(c.at("code").is_null());
  EXPECT_EQ(c.at("outcome").as_string(), "forgotten");
  EXPECT_EQ(c.at("reason").as_string(), "not named");
  // A kind with no recorded operation is present in the document as null, so at() finds it instead
  // of throwing.
  EXPECT_TRUE(document.at("discovery").is_null());
}

TEST_F(store_outcomes, only_a_recorded_operation_is_kept_and_the_newest_wins) {
  // A temporary context finished at once, which gives the older record that the later one must
  // replace.
  operation_context(operation_kind::bootstrap_by_store, cancellation_token(), true).finish(codes::no_answer);
  const std::int64_t first = value::parse(store_outcomes_json()).at("bootstrap_by_store").at("sequence").as_number().to_int64();
  // The same work called on the manager, here and on another thread while a recorded
  // operation runs, leaves the record as it was.
  manager.bootstrap_config_store_by_store(to_wide(store_a));
  operation_context recorded(operation_kind::bootstrap_by_store, cancellation_token(), true);
  // Started and joined while the recorded context is still open, so its store work falls within
  // that operation's lifetime. The empty list of stores below proves that work is credited by
  // context, not by time or kind.
  std::thread other([&] { manager.bootstrap_config_store_by_store(to_wide(store_a)); });
  other.join();
  recorded.finish(codes::bad_argument);
  const value record = value::parse(store_outcomes_json()).at("bootstrap_by_store");
  // Sequence numbers grow with each recorded operation, which tells a replaced record from one
  // left as it was.
  EXPECT_GT(record.at("sequence").as_number().to_int64(), first);
  EXPECT_EQ(record.at("code").as_integer(), codes::bad_argument);
  EXPECT_EQ(record.at("stores").size(), 0u);
}

}  // namespace
}  // namespace ZRNConfigManager
