// One store's bootstrap through the local service over TLS and the real settings store.
#include <ctime>

#include "tests/integration/service_fixture.h"

namespace store_integration {
namespace {

const std::string store_a = "https://store-a.example:443";
const std::string store_b = "https://store-b.example:443";

using BootstrapByStore = service_test;

// The name is given without scheme or port and in mixed case. Counting the requests under store_a
// shows that the normalised url is what the service is asked for, and the same form is then the
// stored name and the one get_store_url returns.
TEST_F(BootstrapByStore, NormalisesFetchesStoresAndAppliesAClaimant) {
  production->set_store(store_a, claimant_document);
  EXPECT_EQ(manager->bootstrap_config_store_by_store(u"Store-A.EXAMPLE"), codes::success);
  EXPECT_EQ(production->count_requests("store", store_a), 1u);
  EXPECT_EQ(stored_stores(), std::set<std::string>{store_a});
  EXPECT_TRUE(applied(store_a));
  wide_string url, message;
  EXPECT_EQ(manager->get_store_url(url, message), codes::success);
  EXPECT_EQ(to_utf8(url), store_a);
}

// Every successful fetch writes the last sync and the interval that fits the store; a
// failed one writes neither.
TEST_F(BootstrapByStore, WritesLastSyncAndIntervalAfterEachFetch) {
  // An interval of 0 marks a row whose fetch must write nothing; the checks on the last sync and
  // on the number of stored stores derive from it. The claim counts only as a JSON boolean with
  // app settings beside it, so "true" in quotes and a claim without appSettings both give
  // no_claimant.
  struct row {
    const char* what;
    std::string document;
    service::signature_mode signature;
    int code;
    int interval;
  } rows[] = {
      {"claimant", claimant_document, service::signature_mode::valid, codes::success, 21600000},
      {"not claiming", other_document, service::signature_mode::valid, codes::no_claimant, 86400000},
      {"claim as a string", R"({"tessary":{"useForAppConfig":"true","appSettings":{}}})",
       service::signature_mode::valid, codes::no_claimant, 86400000},
      {"no app settings", R"({"tessary":{"useForAppConfig":true}})", service::signature_mode::valid,
       codes::no_claimant, 86400000},
      {"unsigned", claimant_document, service::signature_mode::missing, codes::signature_missing, 0},
      {"corrupt signature", claimant_document, service::signature_mode::corrupt, codes::signature_not_valid, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    // Each row must start from an empty store: a claimant kept from the row before would stay as
    // it was and be counted in the size check, and old polling values would hide a failed fetch
    // that writes none.
    for (const std::string& url : stored_stores()) settings->RemoveBlocks(selectors::managed, to_wide(url));
    clear_polling_values();
    production->set_store(store_a, r.document);
    service::scenario s;
    s.signature = r.signature;
    production->set_scenario("store", s);
    EXPECT_EQ(manager->bootstrap_config_store_by_store(to_wide(store_a)), r.code);
    EXPECT_EQ(polling_interval(), r.interval);
    // A written last sync is a text of 15 characters; an empty one means nothing was written.
    EXPECT_EQ(last_sync().size(), r.interval == 0 ? 0u : 15u) << last_sync();
    // A store that does not claim is still stored, so the no_claimant rows expect one block just
    // as the claimant row does.
    EXPECT_EQ(stored_stores().size(), r.interval == 0 ? 0u : 1u);
    production->clear_scenarios();
  }
}

TEST_F(BootstrapByStore, KeepsTheStoredClaimantAsItWas) {
  production->set_store(store_a, claimant_document);
  ASSERT_EQ(manager->bootstrap_config_store_by_store(to_wide(store_a)), codes::success);
  const auto first = stored_document(store_a);
  // The new document still claims but its settings differ, so an overwrite would show in the
  // comparison below. The call reports success all the same.
  production->set_store(store_a, R"({"tessary":{"useForAppConfig":true,"appSettings":{"windows":{"v":2}}}})");
  EXPECT_EQ(manager->bootstrap_config_store_by_store(to_wide(store_a)), codes::success);
  EXPECT_EQ(stored_document(store_a), first);
}

TEST_F(BootstrapByStore, ASecondClaimantIsRefusedButStillSynchronises) {
  production->set_store(store_a, claimant_document);
  production->set_store(store_b, claimant_document);
  ASSERT_EQ(manager->bootstrap_config_store_by_store(to_wide(store_a)), codes::success);
  // Clearing the values the first bootstrap wrote makes the later checks prove that the refused
  // call wrote them itself. The interval is the claimant's 21600000, not the 86400000 of a store
  // that claims nothing.
  clear_polling_values();
  EXPECT_EQ(manager->bootstrap_config_store_by_store(to_wide(store_b)), codes::several_claimants);
  EXPECT_EQ(stored_stores(), std::set<std::string>{store_a});
  EXPECT_TRUE(applied(store_a));
  EXPECT_EQ(polling_interval(), 21600000);
  EXPECT_EQ(last_sync().size(), 15u);
}

TEST_F(BootstrapByStore, AnAnswerOutsideItsWindowIsAskedTwice) {
  production->set_store(store_a, claimant_document);
  service::scenario stale;
  // An issue time one hour ahead puts the answer before its window. The scenario holds for every
  // request here, so the second try fails as well and its code is returned.
  stale.iat = std::time(nullptr) + 3600;
  production->set_scenario("store", stale);
  EXPECT_EQ(manager->bootstrap_config_store_by_store(to_wide(store_a)), codes::outside_validity_window);
  EXPECT_EQ(production->count_requests("store"), 2u);
  EXPECT_TRUE(stored_stores().empty());

  // Without this the two requests above would be added to the count below.
  production->clear_requests();
  // The scenario now serves one request only: the first answer is outside its window, the second
  // is the normal one, and the call succeeds after exactly two requests.
  stale.remaining = 1;
  production->set_scenario("store", stale);
  EXPECT_EQ(manager->bootstrap_config_store_by_store(to_wide(store_a)), codes::success);
  EXPECT_EQ(production->count_requests("store"), 2u);
}

TEST_F(BootstrapByStore, ARefusedProductionAnswerNeverReachesStaging) {
  write_registry(staging_on);
  production->set_store(store_a, claimant_document);
  // Staging is switched on and holds a good claimant, so a fallback would succeed and be noticed.
  // A bad signature counts as an answer from production, though, and ends the search with its own
  // code.
  staging->set_store(store_a, claimant_document);
  service::scenario corrupt;
  corrupt.signature = service::signature_mode::corrupt;
  production->set_scenario("store", corrupt);
  EXPECT_EQ(manager->bootstrap_config_store_by_store(to_wide(store_a)), codes::signature_not_valid);
  EXPECT_EQ(staging->requests().size(), 0u);
}

// Staging is asked only when the switch holds the dword 1, and only after production gave
// no answer.
TEST_F(BootstrapByStore, TheStagingSwitchAddsStagingAfterProduction) {
  struct row {
    const char* what;
    std::optional<std::string> file;
    bool staging;
  } rows[] = {
      {"absent", std::nullopt, false},
      {"0", registry_header + registry_section + "\"EnableAppConfigStagingEnv\"=dword:00000000\n", false},
      {"2", registry_header + registry_section + "\"EnableAppConfigStagingEnv\"=dword:00000002\n", false},
      {"string 1", registry_header + registry_section + "\"EnableAppConfigStagingEnv\"=\"1\"\n", false},
      {"other section",
       registry_header + "[HKEY_LOCAL_MACHINE\\Software\\Halvane\\Other]\n\"EnableAppConfigStagingEnv\"=dword:00000001\n",
       false},
      {"dword 1", staging_on, true},
  };
  // A document that claims nothing makes the two outcomes distinct: no_claimant can only come from
  // staging's answer, while no_answer means staging was not asked.
  staging->set_store(store_a, other_document);  // production does not know the store: 404
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    write_registry(r.file);
    // Both logs are cleared for each row, so the counts of one request to production and one or
    // none to staging belong to this row alone.
    production->clear_requests();
    staging->clear_requests();
    EXPECT_EQ(manager->bootstrap_config_store_by_store(to_wide(store_a)), r.staging ? codes::no_claimant : codes::no_answer);
    EXPECT_EQ(production->count_requests("store", store_a), 1u);
    EXPECT_EQ(staging->count_requests("store", store_a), r.staging ? 1u : 0u);
    ASSERT_GE(production->requests().size(), 1u);
    if (r.staging) {
      // Production first, and the configuration then comes from staging.
      EXPECT_EQ(stored_document(store_a).value_or("").find("\"useForAppConfig\":false") != std::string::npos, true);
    }
  }
}

TEST_F(BootstrapByStore, NoAnswerFromAnyDeploymentIsReportedAsNoAnswer) {
  write_registry(staging_on);
  service::scenario reset;
  // A dropped connection, like the 404 in the test above, counts as no answer and lets the search
  // go on to staging. Staging does not know the store either, so the request counted there proves
  // it was tried before the call gave up.
  reset.reset_connection = true;
  production->set_scenario("store", reset);
  EXPECT_EQ(manager->bootstrap_config_store_by_store(to_wide(store_a)), codes::no_answer);
  EXPECT_EQ(staging->count_requests("store", store_a), 1u);
  EXPECT_TRUE(stored_stores().empty());
}

}  // namespace
}  // namespace store_integration

namespace store_integration {
namespace {

// Whatever the transport, a service whose certificate names another host answers nothing.
TEST_F(BootstrapByStore, AServiceCertificateForAnotherNameIsNoAnswer) {
  // Store and domain are both set up properly, so the certificate is the only thing that can make
  // the calls in the loop fail.
  production->set_store(store_a, claimant_document);
  production->set_domain("example.org", {store_a});
  for (const auto presented :
       {service::tls_certificate::wrong_name, service::tls_certificate::wrong_name_common_name_address}) {
    production->present_tls_certificate(presented);
    EXPECT_EQ(manager->bootstrap_config_store_by_store(to_wide(store_a)), codes::no_answer);
    std::set<wide_string> found;
    EXPECT_EQ(manager->auto_discovery_by_email(u"ada@example.org", &found), codes::no_stores_found);
    EXPECT_TRUE(stored_stores().empty());
    // The name is checked during the TLS handshake, before any HTTP request is sent, so the
    // service must have logged none from either call.
    EXPECT_EQ(production->requests().size(), 0u);
  }
  // The counter-check: with nothing changed but the certificate the same store is bootstrapped, so
  // the failures above came from the name.
  production->present_tls_certificate(service::tls_certificate::genuine);
  EXPECT_EQ(manager->bootstrap_config_store_by_store(to_wide(store_a)), codes::success);
}

}  // namespace
}  // namespace store_integration
