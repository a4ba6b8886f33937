// Malformed answers and hostile texts: each ends in a code and a trace, and what was stored
// before stays stored.
#include "tests/integration/service_fixture.h"
#include "tests/store_operations/level_one_traces.h"
#include "zrn/config_manager.h"

namespace store_integration {
namespace {

const std::string store_a = "https://store-a.example:443";
// Spliced in right after the opening brace of a hand-written body, hence the trailing comma. The
// wide range from 0 to 99999999999 keeps the validity window from being the reason an answer is
// refused, so only its shape or encoding is under test.
const std::string window = R"("iat":0,"exp":99999999999,)";

class BadInput : public service_test {
 protected:
  // Every test starts with store_a stored and applied as the claimant, which is the state the
  // helpers below compare against. The request log is cleared last, so the bootstrap done here is
  // not counted. If the ASSERT fails, the test body does not run.
  void SetUp() override {
    service_test::SetUp();
    production->set_store(store_a, claimant_document);
    ASSERT_EQ(manager->bootstrap_config_store_by_store(to_wide(store_a)), codes::success);
    production->clear_requests();
  }
  void expect_nothing_lost() {
    EXPECT_EQ(stored_stores(), std::set<std::string>{store_a});
    EXPECT_TRUE(applied(store_a));
  }
  // A synchronisation that cannot read the claimant's answer keeps its block; the app
  // settings fall back to the defaults until it answers again.
  void expect_kept_through_sync() {
    std::set<wide_string> stores{to_wide(store_a)};
    // Success is expected even though the store's own answer is unreadable: the synchronisation
    // does not report one store's failure through its code.
    EXPECT_EQ(manager->bootstrap_config_store(&stores), codes::success);
    EXPECT_EQ(stored_stores(), std::set<std::string>{store_a});
  }
  // 0xD800 is the first half of a surrogate pair; with no second half after it the text is not
  // valid UTF-16 and has no proper UTF-8 form.
  static wide_string with_lone_surrogate(const char16_t* text) { return wide_string(text) + char16_t(0xD800); }
};

TEST_F(BadInput, DiscoveryAnswersOfTheWrongShapeAreBadArguments) {
  const char* lists[] = {
      R"({"tessary":{"serviceUrls":{"url":"https://x.example"}}})",  // not an array
      R"({"tessary":{"serviceUrls":["https://x.example"]}})",        // element not an object
      R"({"tessary":{"serviceUrls":[{"url":"https://x.example"},{"url":5}]}})",  // url not a string
      R"({"tessary":{"serviceUrls":[{}]}})",                         // no url
      R"({"tessary":"text"})",                                       // section not an object
  };
  for (const char* list : lists) {
    SCOPED_TRACE(list);
    service::scenario s;
    // substr(1) drops the list's own opening brace, so {"tessary":...} becomes
    // {"iat":0,"exp":99999999999,"tessary":...}.
    s.body = "{" + window + std::string(list).substr(1);
    production->set_scenario("domain", s);
    store_test::level_one_traces traces;
    // The preset element shows that a refused answer leaves the caller's set untouched. The third
    // list matters most here: its first url is good and its second is not, and the good one must
    // not be added either.
    std::set<wide_string> stores{u"kept"};
    EXPECT_EQ(manager->auto_discovery_by_email(u"u@corp.example", &stores), codes::bad_argument);
    EXPECT_EQ(stores, std::set<wide_string>{u"kept"});
    EXPECT_TRUE(traces.contains(119));
  }
  // A lone surrogate escape does not parse, so the answer has no value at all.
  service::scenario s;
  s.body = "{" + window + R"("tessary":{"serviceUrls":[{"url":"\ud800"}]}})";
  production->set_scenario("domain", s);
  std::set<wide_string> stores;
  EXPECT_EQ(manager->auto_discovery_by_email(u"u@corp.example", &stores), codes::no_stores_found);
  EXPECT_TRUE(stores.empty());
  expect_nothing_lost();
}

TEST_F(BadInput, AHundredThousandStoreUrlsAreAllRead) {
  std::vector<std::string> urls;
  for (int i = 0; i < 100000; ++i) urls.push_back("https://store-" + std::to_string(i) + ".example");
  production->set_domain("big.example", urls);
  std::set<wide_string> stores;
  EXPECT_EQ(manager->auto_discovery_by_email(u"u@big.example", &stores), codes::success);
  // Each number gives a distinct host, so normalising must neither merge nor drop any; the last
  // one is looked up with the port 443 that normalising adds.
  EXPECT_EQ(stores.size(), 100000u);
  EXPECT_EQ(stores.count(u"https://store-99999.example:443"), 1u);
}

TEST_F(BadInput, StoreAnswersThatCannotBeReadStoreNothing) {
  std::string deep = "1";
  // Each pass wraps the text in one more pair of brackets, giving 20000 levels around the 1. Such
  // an answer must end in a code instead of exhausting the stack.
  for (int i = 0; i < 20000; ++i) deep = "[" + deep + "]";
  const struct {
    const char* what;
    std::string body;
  } bodies[] = {
      {"deep nesting", "{" + window + R"("tessary":{"useForAppConfig":true,"appSettings":)" + deep + "}}"},
      {"not UTF-8", "{" + window + "\"tessary\":{\"appSettings\":\"\xFF\xFE\"}}"},
      {"cut short", "{" + window + "\"tessary\":{\"appSettings\":"},
  };
  for (const auto& body : bodies) {
    SCOPED_TRACE(body.what);
    service::scenario s;
    s.body = body.body;
    // The third argument ties the scenario to store_a, and its body takes the place of the
    // claimant document that SetUp gave the service.
    production->set_scenario("store", s, store_a);
    EXPECT_EQ(manager->bootstrap_config_store_by_store(to_wide(store_a)), codes::no_answer);
    expect_nothing_lost();
  }
  // This loop has to come second: a synchronisation without a readable claimant drops the applied
  // settings, and expect_nothing_lost above requires them to be applied.
  for (const auto& body : {bodies[0], bodies[2]}) {
    SCOPED_TRACE(body.what);
    service::scenario s;
    s.body = body.body;
    production->set_scenario("store", s, store_a);
    expect_kept_through_sync();
  }
}

TEST_F(BadInput, HostileStoreUrlsAndEmailsEndInACode) {
  const wide_string huge(64 * 1024, u'a');
  const wide_string store_urls[] = {with_lone_surrogate(u"https://x.example/"), u"https://x.example/\x01\r\n\t",
                                    u"https://" + huge + u".example"};
  for (const wide_string& url : store_urls) {
    // Only the first url holds a lone surrogate, so it alone is a bad argument; the control
    // characters and the 65536-character host pass as urls and fail later, for want of an answer.
    EXPECT_EQ(HlvBootstrapConfigStoreByStore(url.c_str()), url.find(char16_t(0xD800)) != wide_string::npos
                                                             ? codes::bad_argument
                                                             : codes::no_answer);
    std::set<wide_string> stores{url, to_wide(store_a)};
    EXPECT_EQ(manager->bootstrap_config_store(&stores), codes::success);
    expect_nothing_lost();  // the only claimant that answered is applied again
  }
  const wide_string emails[] = {with_lone_surrogate(u"user@corp"), u"user@corp\x01\r\n", u"user@" + huge};
  for (const wide_string& email : emails) {
    std::set<wide_string> stores;
    const int code = manager->auto_discovery_by_email(email, &stores);
    // Either code will do, since the texts may be refused before or after a request; what counts
    // is that the call returns one of them and adds no store.
    EXPECT_TRUE(code == codes::bad_argument || code == codes::no_stores_found) << code;
    EXPECT_TRUE(stores.empty());
  }
  expect_nothing_lost();
}

}  // namespace
}  // namespace store_integration
