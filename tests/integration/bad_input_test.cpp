// Malformed answers and hostile texts: each ends in a code and a trace, and what was stored
// before stays stored.
#include "tests/integration/service_fixture.h"
#include "tests/store_operations/level_one_traces.h"
#include "zrn/config_manager.h"

namespace store_integration {
namespace {

const std::string store_a = "https://store-a.example:443";
const std::string window = R"("iat":0,"exp":99999999999,)";

class BadInput : public service_test {
 protected:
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
  // A synchronisation that cannot read the claimant's answer keeps its block and its claim.
  void expect_kept_through_sync() {
    std::set<wide_string> stores{to_wide(store_a)};
    EXPECT_EQ(manager->bootstrap_config_store(&stores), codes::success);
    expect_nothing_lost();
  }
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
    s.body = "{" + window + std::string(list).substr(1);
    production->set_scenario("domain", s);
    store_test::level_one_traces traces;
    std::set<wide_string> stores{u"kept"};
    EXPECT_EQ(manager->auto_discovery_by_email(u"u@corp.example", &stores), codes::bad_argument);
    EXPECT_EQ(stores, std::set<wide_string>{u"kept"});
    EXPECT_TRUE(traces.contains(119));
  }
  expect_nothing_lost();
}

// A signed answer whose text holds an unpaired surrogate cannot be kept as it was signed (the
// parser would drop the character after it): refused as a whole for its store, with code 1
// and a level-1 trace, nothing stored and nothing forgotten.
TEST_F(BadInput, AnAnswerHoldingAnUnpairedSurrogateIsRefusedWhole) {
  const auto stored_before = stored_document(store_a);
  const std::string store_bodies[] = {
      "{" + window + R"("tessary":{"useForAppConfig":true,"appSettings":{"windows":{"v":"x\ud800y"}}}})",
      "{" + window + R"("tessary":{"useForAppConfig":true,"appSettings":{"x\ud800y":{}}}})",
      "{" + window + R"("tessary":{"useForAppConfig":true,"appSettings":{"windows":{"v":"\udc00"}}}})",
  };
  for (const std::string& body : store_bodies) {
    SCOPED_TRACE(body);
    service::scenario s;
    s.body = body;
    production->set_scenario("store", s, store_a);
    store_test::level_one_traces traces;
    EXPECT_EQ(manager->bootstrap_config_store_by_store(to_wide(store_a)), codes::bad_argument);
    EXPECT_TRUE(traces.contains(400));
    EXPECT_EQ(stored_document(store_a), stored_before);
    expect_nothing_lost();
  }

  const char* urls[] = {R"(https://a\ud800example)", R"(\ud800)", R"(https://a.example/\udc00)"};
  for (const char* url : urls) {
    SCOPED_TRACE(url);
    service::scenario s;
    s.body = "{" + window + R"("tessary":{"serviceUrls":[{"url":"https://b.example"},{"url":")" + url + R"("}]}})";
    production->set_scenario("domain", s);
    store_test::level_one_traces traces;
    std::set<wide_string> stores{u"kept"};
    EXPECT_EQ(manager->auto_discovery_by_email(u"u@corp.example", &stores), codes::bad_argument);
    EXPECT_EQ(stores, std::set<wide_string>{u"kept"});
    EXPECT_TRUE(traces.contains(400));
  }
  expect_nothing_lost();
}

TEST_F(BadInput, AHundredThousandStoreUrlsAreAllRead) {
  std::vector<std::string> urls;
  for (int i = 0; i < 100000; ++i) urls.push_back("https://store-" + std::to_string(i) + ".example");
  production->set_domain("big.example", urls);
  std::set<wide_string> stores;
  EXPECT_EQ(manager->auto_discovery_by_email(u"u@big.example", &stores), codes::success);
  EXPECT_EQ(stores.size(), 100000u);
  EXPECT_EQ(stores.count(u"https://store-99999.example:443"), 1u);
}

TEST_F(BadInput, StoreAnswersThatCannotBeReadStoreNothing) {
  std::string deep = "1";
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
    production->set_scenario("store", s, store_a);
    EXPECT_EQ(manager->bootstrap_config_store_by_store(to_wide(store_a)), codes::no_answer);
    expect_nothing_lost();
  }
  for (const auto& body : {bodies[0], bodies[2]}) {
    SCOPED_TRACE(body.what);
    service::scenario s;
    s.body = body.body;
    production->set_scenario("store", s, store_a);
    expect_kept_through_sync();
  }
}

// Five stores answer in every way but a whole answer save one, among a thousand the service
// does not know (404, refused): only the whole answer is stored, the stored stores that
// gave none keep their documents, the claimant among them stays applied, and the unknown
// ones leave nothing behind.
TEST_F(BadInput, PartialAnswersAmongAThousandStoresStoreNothing) {
  const std::string reset = "https://store-reset.example:443", endless = "https://store-endless.example:443",
                    cut = "https://store-cut.example:443", whole = "https://store-whole.example:443";
  production->set_store(reset, other_document);
  ASSERT_EQ(manager->bootstrap_config_store_by_store(to_wide(reset)), codes::no_claimant);
  const std::optional<std::string> claimant_before = stored_document(store_a), reset_before = stored_document(reset);

  service::scenario cut_short;
  cut_short.body = "{" + window + "\"tessary\":{\"appSettings\":";
  production->set_scenario("store", cut_short, store_a);
  production->set_scenario("store", cut_short, cut);
  service::scenario reset_connection;
  reset_connection.reset_connection = true;
  production->set_scenario("store", reset_connection, reset);
  service::scenario endless_body;
  endless_body.endless = service::scenario::endless_answer::chunked_body;
  production->set_scenario("store", endless_body, endless);
  production->set_store(whole, other_document);

  std::set<wide_string> stores = {to_wide(store_a), to_wide(reset), to_wide(endless), to_wide(cut), to_wide(whole)};
  for (int i = 0; stores.size() < 1000; ++i) stores.insert(to_wide("https://unknown-" + std::to_string(i) + ".example:443"));
  EXPECT_EQ(manager->bootstrap_config_store(&stores), codes::success);
  EXPECT_EQ(stored_stores(), (std::set<std::string>{store_a, reset, whole}));
  EXPECT_EQ(stored_document(store_a), claimant_before);
  EXPECT_EQ(stored_document(reset), reset_before);
  EXPECT_TRUE(applied(store_a));
  EXPECT_EQ(production->count_requests("store", "https://unknown-994.example:443"), 1u);
}

// Texts that cannot be store URLs are refused with 1 and a trace before any request: by the
// bootstrap of one store, and by a forced synchronisation as a whole, which would otherwise
// forget the stores it was not given. The e-mail bootstrap passes over them.
TEST_F(BadInput, HostileStoreUrlsEndInACodeAndLoseNothing) {
  const wide_string huge(64 * 1024, u'a');
  const struct {
    const char* what;
    wide_string url;
    int trace;
  } refused[] = {
      {"a lone high surrogate", with_lone_surrogate(u"https://x.example/"), 55},
      {"a lone low surrogate", u"https://x.example/" + wide_string(1, char16_t(0xDC00)), 55},
      {"a path of 64 KiB", u"https://x.example/" + huge, 415},
      {"a host of 64 KiB", u"https://" + huge + u".example", 415},
      {"a host longer than a DNS name", u"https://" + wide_string(246, u'a') + u".example", 416},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.what);
    store_test::level_one_traces traces;
    EXPECT_EQ(HlvBootstrapConfigStoreByStore(r.url.c_str()), codes::bad_argument);
    std::set<wide_string> stores{r.url, to_wide(store_a)};
    EXPECT_EQ(manager->bootstrap_config_store(&stores), codes::bad_argument);
    EXPECT_TRUE(traces.contains(r.trace));
    EXPECT_TRUE(traces.contains(417));
    std::map<wide_string, int> by_email{{r.url, 5}, {to_wide(store_a), 5}};
    EXPECT_EQ(manager->bootstrap_config_store_by_email(u"u@corp.example", &by_email), codes::success);
    EXPECT_EQ(by_email.at(r.url), 0);
    EXPECT_EQ(by_email.at(to_wide(store_a)), 1);
    EXPECT_EQ(production->count_requests("store"), 1u);  // store_a's, by the e-mail bootstrap
    production->clear_requests();
    expect_nothing_lost();
  }
  // Control characters are only text in an encoded path segment: asked for, and refused by
  // the service like any unknown store.
  const wide_string odd = u"https://x.example/\x01\r\n\t";
  EXPECT_EQ(HlvBootstrapConfigStoreByStore(odd.c_str()), codes::no_answer);
  std::set<wide_string> stores{odd, to_wide(store_a)};
  EXPECT_EQ(manager->bootstrap_config_store(&stores), codes::success);
  expect_nothing_lost();
}

TEST_F(BadInput, AForcedSyncOfTenThousandStoresStoresNothingForThem) {
  std::set<wide_string> stores{to_wide(store_a)};
  for (int i = 0; i < 10000; ++i) stores.insert(to_wide("https://unknown-" + std::to_string(i) + ".example"));
  EXPECT_EQ(manager->bootstrap_config_store(&stores), codes::success);
  expect_nothing_lost();
  EXPECT_EQ(production->count_requests("store"), 10001u);
}

TEST_F(BadInput, HostileEmailsEndInACodeBeforeAnyRequest) {
  const wide_string emails[] = {with_lone_surrogate(u"user@corp"), u"user@" + wide_string(254, u'a'),
                                u"user@" + wide_string(64 * 1024, u'a')};
  for (const wide_string& email : emails) {
    std::set<wide_string> stores;
    EXPECT_EQ(manager->auto_discovery_by_email(email, &stores), codes::bad_argument);
    EXPECT_TRUE(stores.empty());
  }
  EXPECT_TRUE(production->requests().empty());
  // A domain of exactly 253 characters is asked for.
  std::set<wide_string> stores;
  EXPECT_EQ(manager->auto_discovery_by_email(u"user@" + wide_string(253, u'a'), &stores), codes::no_stores_found);
  EXPECT_EQ(production->count_requests("domain"), 1u);
  // Control characters are encoded into the domain's path segment.
  EXPECT_EQ(manager->auto_discovery_by_email(u"user@corp\x01\r\n", &stores), codes::no_stores_found);
  expect_nothing_lost();
}

}  // namespace
}  // namespace store_integration
