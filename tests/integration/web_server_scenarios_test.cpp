// The store and discovery scenarios through a production web server as well as through the
// local service: the same table passes against both, nginx serving the local service's
// signed documents as files. Also what only a real server shows: its own refusal of an
// over-long URL, gzip for JSON offered but never taken, both TLS versions and keep-alive.
#include <curl/curl.h>

#include <ctime>
#include <memory>
#include <optional>

#include "tests/client/trace_records.h"
#include "tests/integration/service_fixture.h"
#include "tools/nginx_mirror/nginx_mirror.h"

namespace store_integration {
namespace {

using hlv::nginx_mirror::mirror;

const std::string store_a = "https://store-a.example:443";
const std::string store_b = "https://store-b.example:443";
const std::string domain = "corp.example";

enum class front { local_service, nginx };

// The server the module asks: the production local service itself, or nginx serving its
// answers at rest.
class web_server_test : public service_test {
 protected:
  // Call it before publish, which fills the mirror only if one exists. For the local service
  // nothing changes: the endpoint stays as the fixture left it and served stays null.
  void use(front server) {
    if (server == front::nginx) {
      served = std::make_unique<mirror>();
      *ZRNConfigManager::production_endpoint = ZRNConfigManager::make_service_endpoint(served->origin());
    }
  }
  // What production holds for the domain and these stores, served from now on.
  void publish(const std::vector<std::string>& store_urls) {
    // The local service answers from its own state, so there is nothing to do without a mirror.
    // With nginx, stores, domains and scenarios must be set on production before this call, since
    // nginx serves the answers at rest.
    if (served) served->serve(*production, {domain}, store_urls);
  }

  // Null means that the local service is the one asked; publish and the last check of the scenario
  // test both branch on that.
  std::unique_ptr<mirror> served;
};

// Also becomes part of the generated test names, so the text may hold only letters, digits and
// underscores.
std::string front_name(front server) { return server == front::nginx ? "nginx" : "local_service"; }

struct served_store {
  std::string url;
  std::string document;
  std::optional<service::scenario> shape;  // how its route answers instead of plainly
};

service::scenario with_signature(service::signature_mode mode) {
  service::scenario s;
  s.signature = mode;
  return s;
}
service::scenario with_status(int status) {
  service::scenario s;
  s.status = status;
  return s;
}
// The offsets are seconds from the moment the scenarios table is initialised, at program start,
// not from the moment a row runs. With (3600, 7200) the answer becomes valid an hour later, with
// (-7200, -3600) it ended an hour before; the hour of margin keeps the time spent on earlier tests
// from moving a row into its window.
service::scenario with_window(std::int64_t iat_from_now, std::int64_t exp_from_now) {
  service::scenario s;
  s.iat = std::time(nullptr) + iat_from_now;
  s.exp = std::time(nullptr) + exp_from_now;
  return s;
}

enum class operation { bootstrap_by_store, discovery, bootstrap_by_email, sync };

// The rows fill this by position, so a new field belongs at the end with a default, as found has,
// or every row must change. An empty {} for either optional leaves it unset; for domain_lists that
// means an unknown domain, not a domain with an empty list.
struct web_scenario {
  const char* name;
  std::vector<served_store> stored_first;  // bootstrapped while served plainly, then served as below
  std::vector<served_store> stores;        // any other store is unknown (404)
  std::optional<std::vector<std::string>> domain_lists;  // unset: the domain is unknown
  std::optional<service::scenario> domain_shape;
  operation op;
  // The result of op alone; the bootstraps of stored_first are checked separately.
  int code;
  // Compared as a whole, so a store that should not have been kept fails the row as much as a
  // missing one.
  std::set<std::string> stored;  // after the operation
  std::string applied;           // the store whose app settings apply, or none
  std::set<std::string> found = {};
};

// GoogleTest finds these overloads by argument type, so they must stay in the namespace of the
// types they print. Without this one a failing row would be shown as raw bytes.
void PrintTo(const web_scenario& row, std::ostream* out) { *out << row.name; }
void PrintTo(front server, std::ostream* out) { *out << front_name(server); }

// Objects in one source file are initialised in the order of their definition, so these must stay
// below the URLs and above the table that copies them.
const served_store claimant_a{store_a, claimant_document, std::nullopt};
const served_store claimant_b{store_b, claimant_document, std::nullopt};
const served_store other_b{store_b, other_document, std::nullopt};
// Takes its store by value: the shape goes on a copy, and claimant_a stays plain for the other
// rows.
served_store shaped(served_store store, const service::scenario& shape) {
  store.shape = shape;
  return store;
}

// A caller's bootstrap gives no_answer for both an unknown store (404) and a 503, while a
// synchronisation tells them apart. In SyncForgetsAStoreNoLongerServed, B is stored, then
// withdrawn, and its 404 removes it; in SyncKeepsAStoreThroughAnOutage, A answers 503, so both
// stores stay and A's settings still apply. The row names become test names, so each must be
// unique and made of letters, digits or underscores.
const web_scenario scenarios[] = {
    {"AClaimant", {}, {claimant_a}, {}, {}, operation::bootstrap_by_store, codes::success, {store_a}, store_a},
    {"AStoreThatDoesNotClaim", {}, {{store_a, other_document, std::nullopt}}, {}, {}, operation::bootstrap_by_store,
     codes::no_claimant, {store_a}, ""},
    {"NoSignatureHeader", {}, {shaped(claimant_a, with_signature(service::signature_mode::missing))}, {}, {},
     operation::bootstrap_by_store, codes::signature_missing, {}, ""},
    {"ASignatureThatDoesNotVerify", {}, {shaped(claimant_a, with_signature(service::signature_mode::corrupt))}, {}, {},
     operation::bootstrap_by_store, codes::signature_not_valid, {}, ""},
    {"TheSignatureHeaderInLowerCase", {}, {shaped(claimant_a, with_signature(service::signature_mode::lower_case_header))},
     {}, {}, operation::bootstrap_by_store, codes::success, {store_a}, store_a},
    {"AnAnswerFromTheFuture", {}, {shaped(claimant_a, with_window(3600, 7200))}, {}, {}, operation::bootstrap_by_store,
     codes::outside_validity_window, {}, ""},
    {"AnAnswerPastItsWindow", {}, {shaped(claimant_a, with_window(-7200, -3600))}, {}, {}, operation::bootstrap_by_store,
     codes::outside_validity_window, {}, ""},
    {"AStoreTheServiceDoesNotKnow", {}, {}, {}, {}, operation::bootstrap_by_store, codes::no_answer, {}, ""},
    {"TheServiceUnavailable", {}, {shaped(claimant_a, with_status(503))}, {}, {}, operation::bootstrap_by_store,
     codes::no_answer, {}, ""},
    {"DiscoveryOfTheDomainsStores", {}, {}, {{"https://Store-A.example", "store-b.example:443"}}, {},
     operation::discovery, codes::success, {}, "", {store_a, store_b}},
    {"DiscoveryOfADomainTheServiceDoesNotKnow", {}, {}, {}, {}, operation::discovery, codes::no_stores_found, {}, ""},
    {"DiscoveryAnswerWithoutSignature", {}, {}, {{store_a}}, with_signature(service::signature_mode::missing),
     operation::discovery, codes::signature_missing, {}, ""},
    {"EmailBootstrapAppliesTheOneClaimant", {}, {claimant_a, other_b}, {{store_a, store_b}}, {},
     operation::bootstrap_by_email, codes::success, {store_a, store_b}, store_a},
    {"EmailBootstrapOfTwoClaimantsStoresNothing", {}, {claimant_a, claimant_b}, {{store_a, store_b}}, {},
     operation::bootstrap_by_email, codes::several_claimants, {}, ""},
    {"SyncForgetsAStoreNoLongerServed", {claimant_a, other_b}, {claimant_a}, {}, {}, operation::sync, codes::success,
     {store_a}, store_a},
    {"SyncKeepsAStoreThroughAnOutage", {claimant_a, other_b}, {shaped(claimant_a, with_status(503)), other_b}, {}, {},
     operation::sync, codes::success, {store_a, store_b}, store_a},
    {"SyncOfStoresServedAsBefore", {claimant_a, other_b}, {claimant_a, other_b}, {}, {}, operation::sync,
     codes::success, {store_a, store_b}, store_a},
};

// The tuple's order is that of testing::Combine below, server first and row second; the test body
// and the name generator both depend on it.
class WebServerScenarios : public web_server_test,
                           public testing::WithParamInterface<std::tuple<front, web_scenario>> {};

// Runs in two phases: the stores of stored_first are bootstrapped from plain answers, then
// production is set up again as the row describes and the one operation under test runs. Both
// phases ask the same server.
TEST_P(WebServerScenarios, PassAsTheTableSays) {
  const auto& [server, row] = GetParam();
  use(server);
  std::vector<std::string> urls;
  for (const served_store& store : row.stored_first) {
    production->set_store(store.url, store.document);
    urls.push_back(store.url);
  }
  if (!row.stored_first.empty()) {
    publish(urls);
    for (const served_store& store : row.stored_first) {
      // Both codes leave the store stored: claimant_a gives success, other_b gives no_claimant.
      // Any other code would mean that the row's starting state was never reached.
      const int code = manager->bootstrap_config_store_by_store(to_wide(store.url));
      ASSERT_TRUE(code == codes::success || code == codes::no_claimant) << store.url << ": " << code;
    }
    // Must come before the row's own stores are set. A store listed only in stored_first is thus
    // unknown by the time the operation runs, which is how B gets its 404 in the row that forgets
    // it.
    for (const served_store& store : row.stored_first) production->remove_store(store.url);
  }

  // Emptied so that the second publish names only the stores served now, not those of the first
  // phase.
  urls.clear();
  for (const served_store& store : row.stores) {
    production->set_store(store.url, store.document);
    // Bound to this URL, so the row's other stores still answer plainly.
    if (store.shape) production->set_scenario("store", *store.shape, store.url);
    urls.push_back(store.url);
  }
  if (row.domain_lists) production->set_domain(domain, *row.domain_lists);
  if (row.domain_shape) production->set_scenario("domain", *row.domain_shape);
  publish(urls);

  std::set<wide_string> found;
  int code = -1;
  switch (row.op) {
    case operation::bootstrap_by_store:
      // Always asks for store_a, so a row with this operation has to describe A.
      code = manager->bootstrap_config_store_by_store(to_wide(store_a));
      break;
    case operation::discovery:
      // The only operation that fills found. For the others it stays empty and matches the default
      // of the row's field.
      code = manager->auto_discovery_by_email(to_wide("ada@" + domain), &found);
      break;
    case operation::bootstrap_by_email: {
      std::map<wide_string, int> stores{{to_wide(store_a), 0}, {to_wide(store_b), 0}};
      code = manager->bootstrap_config_store_by_email(to_wide("ada@" + domain), &stores);
      break;
    }
    case operation::sync: {
      // Names both stores whatever the row says. A store missing afterwards was therefore dropped
      // because of the service's answer, not because the caller left it out of the set.
      std::set<wide_string> stores{to_wide(store_a), to_wide(store_b)};
      code = manager->bootstrap_config_store(&stores);
      break;
    }
  }
  EXPECT_EQ(code, row.code);
  EXPECT_EQ(stored_stores(), row.stored);
  // An empty applied demands that no mapping is left at all, not merely that neither store's
  // settings apply.
  if (row.applied.empty()) {
    EXPECT_EQ(app_settings_mapping(), "");
  } else {
    EXPECT_TRUE(applied(row.applied)) << app_settings_mapping();
  }
  std::set<std::string> found_urls;
  for (const wide_string& url : found) found_urls.insert(to_utf8(url));
  EXPECT_EQ(found_urls, row.found);
  // Covers both phases, as nothing clears the recorded requests in between. Without this check, an
  // endpoint still pointing at the local service would let the nginx half of the table pass
  // unnoticed.
  if (served) {
    EXPECT_TRUE(production->requests().empty()) << "the local service was asked, not nginx";
  }
}

// Runs the full table once for each server, with names such as nginx_AClaimant.
INSTANTIATE_TEST_SUITE_P(BothServers, WebServerScenarios,
                         testing::Combine(testing::Values(front::local_service, front::nginx),
                                          testing::ValuesIn(scenarios)),
                         [](const testing::TestParamInfo<WebServerScenarios::ParamType>& info) {
                           return front_name(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                         });

class WebServer : public web_server_test, public testing::WithParamInterface<front> {};

// A store URL of 2048 units makes a request line longer than a front server with 2 KiB
// header buffers takes: nginx refuses it (414) before any location, the local service is
// told to. Either way it is no answer, with its trace, and the stored store stays.
TEST_P(WebServer, AnOverLongUrlRefusedByTheServerKeepsTheStore) {
  const std::string long_store = "https://long.example:443/" + std::string(2048 - 25, 'x');
  ASSERT_EQ(long_store.size(), 2048u);
  production->set_store(long_store, other_document);
  production->set_store(store_a, claimant_document);
  std::set<wide_string> stores{to_wide(long_store), to_wide(store_a)};
  // No mirror exists yet, so for both parameters the local service answers here and both stores
  // are stored before any refusal.
  ASSERT_EQ(manager->bootstrap_config_store(&stores), codes::success);
  ASSERT_EQ(stored_stores(), (std::set<std::string>{long_store, store_a}));

  // Builds the mirror itself instead of calling use, which would create one with the default
  // buffers. With "4 2k" each buffer holds 2048 bytes, and the request line, carrying a URL of
  // that length plus the method and path, cannot fit into one.
  if (GetParam() == front::nginx) {
    mirror::options small_buffers;
    small_buffers.header_buffers = "4 2k";
    served = std::make_unique<mirror>(small_buffers);
    *ZRNConfigManager::production_endpoint = ZRNConfigManager::make_service_endpoint(served->origin());
  } else {
    production->set_scenario("store", with_status(414), long_store);
  }
  // Leaves the long store out on purpose. If nginx did get as far as looking it up, the answer
  // would be a 404 and the store would be forgotten, so its presence below also shows that the
  // refusal came first.
  publish({store_a});
  // Opened only after the first synchronisation, so the records examined below belong to the
  // second.
  hlv::tracing::capture_session capture(ZRNConfigManager::tracing::provider_control_guid());
  capture.enable(1, 1);
  EXPECT_EQ(manager->bootstrap_config_store(&stores), codes::success);
  EXPECT_EQ(stored_stores(), (std::set<std::string>{long_store, store_a}));
  EXPECT_TRUE(applied(store_a));
  bool refused_as_too_large = false;
  // One matching record is enough, wherever it stands. The number is tested first because args is
  // read as a 32-bit integer, which std::get would answer with an exception if another message
  // held a different type there.
  for (const auto& record : ZRNConfigManager::testing::records_of(capture, ZRNConfigManager::tracing::trace_source::config_requester))
    refused_as_too_large |= record.message_number == 42 && std::get<std::int32_t>(record.args.at(0)) == 414;
  EXPECT_TRUE(refused_as_too_large);
}

INSTANTIATE_TEST_SUITE_P(BothServers, WebServer, testing::Values(front::local_service, front::nginx),
                         [](const testing::TestParamInfo<front>& info) { return front_name(info.param); });

// libcurl calls this for each header line with data that has no terminating null, hence the
// explicit length. Returning anything but the full byte count would make it abort the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* headers) {
  static_cast<std::string*>(headers)->append(data, size * count);
  return size * count;
}
// Without a write function libcurl would print the body to standard output. The full count must be
// returned here too, or the transfer fails.
std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

// The headers nginx answers a client with that asks for gzip.
std::string headers_for_gzip_client(const std::string& url) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
  std::string headers;
  curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
  // The servers' certificates come from the tests' own PKI, so verification needs its root in
  // place of the system's.
  curl_easy_setopt(easy.get(), CURLOPT_CAINFO, service::process_pki().trusted_root_file.c_str());
  curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, nullptr);
  // The option keeps only a pointer to this list, so it may be freed only after the transfer.
  // Sending the header by hand also leaves libcurl's own decoding off.
  curl_slist* asking = curl_slist_append(nullptr, "Accept-Encoding: gzip");
  curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, asking);
  curl_easy_setopt(easy.get(), CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(easy.get(), CURLOPT_HEADERDATA, &headers);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, discard);
  const CURLcode code = curl_easy_perform(easy.get());
  curl_slist_free_all(asking);
  // On failure the error text takes the place of the headers: the caller's searches then fail and
  // print the reason.
  return code == CURLE_OK ? headers : curl_easy_strerror(code);
}

using Nginx = web_server_test;

// nginx compresses JSON for a client that asks; the module asks for no coding, so its
// answers come as the signed documents they are.
TEST_F(Nginx, OffersGzipForJsonWhichTheModuleNeverAsksFor) {
  use(front::nginx);
  production->set_store(store_a, claimant_document);
  publish({store_a});
  const std::string headers = headers_for_gzip_client(served->origin() + hlv::nginx_mirror::store_target(store_a));
  EXPECT_NE(headers.find("Content-Encoding: gzip"), std::string::npos) << headers;
  EXPECT_NE(headers.find("Halvane-Signature: "), std::string::npos) << headers;
  EXPECT_EQ(manager->bootstrap_config_store_by_store(to_wide(store_a)), codes::success);
}

TEST_F(Nginx, TheModuleSpeaksTlsOnePointTwoAndOnePointThree) {
  production->set_store(store_a, claimant_document);
  for (const char* protocol : {"TLSv1.2", "TLSv1.3"}) {
    SCOPED_TRACE(protocol);
    mirror::options one;
    one.tls_protocols = protocol;
    // Accepts a single protocol version and lives for one pass of the loop, so the endpoint has to
    // be pointed at the new mirror each time.
    mirror only(one);
    only.serve(*production, {}, {store_a});
    *ZRNConfigManager::production_endpoint = ZRNConfigManager::make_service_endpoint(only.origin());
    EXPECT_EQ(manager->bootstrap_config_store_by_store(to_wide(store_a)), codes::success);
    // Exactly one connection: the handshake succeeds at the first attempt, and the whole bootstrap
    // goes over it.
    EXPECT_EQ(only.connections_accepted(), 1u);
  }
}

// An e-mail bootstrap and a synchronisation of 20 stores each, 40 requests and more: no more
// connections than the stores fetched at once, which nginx keeps alive from one request and
// one operation to the next.
TEST_F(Nginx, KeepsTheModulesConnectionsAlive) {
  use(front::nginx);
  std::vector<std::string> urls;
  std::map<wide_string, int> given;
  for (int i = 0; i < 20; ++i) {
    urls.push_back("https://store-" + std::to_string(i) + ".example:443");
    // One claimant among the twenty, since none would make the e-mail bootstrap return no_claimant
    // and two several_claimants, not the success asserted below.
    production->set_store(urls.back(), i == 0 ? claimant_document : other_document);
    given[to_wide(urls.back())] = 0;
  }
  production->set_domain(domain, urls);
  publish(urls);
  std::set<wide_string> found;
  // Must run before the synchronisation, which takes its stores from found; the e-mail bootstrap
  // uses the given map instead.
  ASSERT_EQ(manager->auto_discovery_by_email(to_wide("ada@" + domain), &found), codes::success);
  ASSERT_EQ(manager->bootstrap_config_store_by_email(to_wide("ada@" + domain), &given), codes::success);
  ASSERT_EQ(manager->bootstrap_config_store(&found), codes::success);
  EXPECT_EQ(stored_stores().size(), 20u);
  // Shows that the requests reached nginx at all; zero connections would also satisfy the upper
  // bound.
  EXPECT_GE(served->connections_accepted(), 1u);
  // Twenty stores fetched by two operations make 40 requests, besides the discovery. A new
  // connection for each would go far beyond 8.
  EXPECT_LE(served->connections_accepted(), 8u);
}

}  // namespace
}  // namespace store_integration
