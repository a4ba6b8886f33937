// The local service is what every network test trusts: its answers must verify exactly as
// the module verifies them, and its scenarios must do what they say.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <ctime>
#include <memory>

#include "src/util/base64.h"
#include "src/util/text_conversions.h"
#include "tests/client/service_fixture.h"
#include "zrn/requester.h"

namespace ZRNConfigManager {
namespace {

using hlv::local_service::scenario;
using hlv::local_service::signature_mode;
using hlv::local_service::signing_identity_options;

// Asks a running service through the real requester and checks its answers with OpenSSL directly,
// not with the module's own verification. get and get_store fetch an answer, verifies() checks its
// signature against a certificate the service hands out as PEM, and chains_to_trusted_root()
// judges that certificate. The fixture clears scenarios and recorded requests before each test,
// but the service lives for the whole suite, so stores, identities and the published key carry
// over from one test to the next.
std::shared_ptr<X509> parse_certificate(const std::string& pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  return {PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr), X509_free};
}

// The buffer starts zeroed, so a subject without a common name gives an empty string.
std::string common_name(X509* certificate) {
  char name[256] = {};
  X509_NAME_get_text_by_NID(X509_get_subject_name(certificate), NID_commonName, name, sizeof name);
  return name;
}

// The store holds only the process's own root file, so the system's roots play no part. No
// intermediates are passed, so the certificate must be issued directly by a root in that file. The
// check covers the validity dates as well, which is why an expired certificate fails here.
bool chains_to_trusted_root(X509* certificate) {
  std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), X509_STORE_free);
  X509_STORE_load_file(store.get(), hlv::local_service::process_pki().trusted_root_file.c_str());
  std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> context(X509_STORE_CTX_new(), X509_STORE_CTX_free);
  X509_STORE_CTX_init(context.get(), store.get(), certificate, nullptr);
  return X509_verify_cert(context.get()) == 1;
}

// The module's rule: header "." Base64(body) without "=", RSA-SHA256, base64url signature.
bool verifies(const payload& answer, const std::string& certificate_pem) {
  const std::string token = to_utf8(answer.signature);
  const std::size_t dot = token.find('.');
  if (dot == std::string::npos) return false;
  // The body is not part of the token, so the signed input is rebuilt from the text exactly as
  // received; serialising the parsed value again could change bytes and break the signature. A
  // body of {} encodes to "e30=", loses its padding and gives header + ".e30".
  std::string input = base64_encode(to_utf8(answer.value_text));
  while (!input.empty() && input.back() == '=') input.pop_back();
  input = token.substr(0, dot) + "." + input;
  const std::string signature = base64url_decode(token.substr(dot + 1));
  auto certificate = parse_certificate(certificate_pem);
  // X509_get_pubkey returns a reference the caller owns, hence the deleter.
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(X509_get_pubkey(certificate.get()), EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // Compared with 1 because OpenSSL reports a wrong signature as 0 and some other errors as
  // negative numbers, which would count as true.
  return EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
         EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                          reinterpret_cast<const unsigned char*>(input.data()), input.size()) == 1;
}

class LocalService : public testing::service_test {
 protected:
  payload get(const std::string& path) { return requester.query_async(web::uri(service().origin() + path)); }
  payload get_store(const std::string& store) { return requester.query_async(store_uri(store)); }
  config_requester requester;
};

TEST_F(LocalService, EveryRouteAnswersSignedByThePublishedTrustedIdentity) {
  service().set_domain("example.org", {"https://a.example.org", "https://b.example.org"});
  service().set_store("https://a.example.org:443", R"({"tessary":{"x":1}})");
  const std::string published = service().certificate_pem("primary");
  auto certificate = parse_certificate(published);
  EXPECT_EQ(common_name(certificate.get()), "Halvane, Inc.");
  EXPECT_TRUE(chains_to_trusted_root(certificate.get()));

  payload domain = get("/ads/root/domain/example.org/");
  ASSERT_TRUE(domain.has_value());
  // Looks at the second URL, so the answer must keep the order given to set_domain.
  EXPECT_EQ(domain.value.at("tessary").at("serviceUrls").at(1).at("url").as_string(), "https://b.example.org");
  payload store = get_store("https://a.example.org:443");
  ASSERT_TRUE(store.has_value());
  EXPECT_EQ(store.value.at("tessary").at("x").as_integer(), 1);
  payload key = get("/ads/root/publickey");
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key.value.at("certificate").as_string(), published);

  // Taken after the answers have arrived, so a second that ticks over during the requests cannot
  // put iat later than now.
  const std::int64_t now = std::time(nullptr);
  for (payload* answer : {&domain, &store}) {
    EXPECT_LE(answer->value.at("iat").as_number().to_int64(), now);
    EXPECT_GE(answer->value.at("exp").as_number().to_int64(), now);
  }
  for (const payload* answer : {&domain, &store, &key}) {
    EXPECT_TRUE(verifies(*answer, published));
    // The header must hold neither of the two characters found only in base64url, although the
    // signature after the dot is decoded as base64url.
    const std::string header = to_utf8(answer->signature).substr(0, to_utf8(answer->signature).find('.'));
    EXPECT_EQ(header.find_first_of("-_"), std::string::npos);
  }
  // An unknown domain or store gives a fetch_status of -1.
  EXPECT_EQ(get("/ads/root/domain/unknown.org/").fetch_status, -1);
  EXPECT_EQ(get_store("https://unknown.example.org:443").fetch_status, -1);
  service().remove_store("https://a.example.org:443");
  EXPECT_FALSE(get_store("https://a.example.org:443").has_value());
}

TEST_F(LocalService, IdentitiesCarryTheRequestedSubjectAndTrust) {
  struct row {
    const char* name;
    signing_identity_options options;
    const char* subject;
    bool trusted;
  } rows[] = {
      {"good", {}, "Halvane, Inc.", true},
      {"other-subject", {"Someone Else, Inc.", false, false, false}, "Someone Else, Inc.", true},
      {"untrusted", {"Halvane, Inc.", true, false, false}, "Halvane, Inc.", false},
      {"expired", {"Halvane, Inc.", false, true, false}, "Halvane, Inc.", false},
      {"self-signed", {"Halvane, Inc.", false, false, true}, "Halvane, Inc.", false},
  };
  for (const row& r : rows) {
    service().add_signing_identity(r.name, r.options);
    auto certificate = parse_certificate(service().certificate_pem(r.name));
    // Stops here when the PEM cannot be parsed, before the helpers below use the pointer.
    ASSERT_TRUE(certificate) << r.name;
    EXPECT_EQ(common_name(certificate.get()), r.subject) << r.name;
    EXPECT_EQ(chains_to_trusted_root(certificate.get()), r.trusted) << r.name;
  }
  service().publish_key("other-subject");
  EXPECT_EQ(get("/ads/root/publickey").value.at("certificate").as_string(), service().certificate_pem("other-subject"));
  // The service is shared by the suite, so the primary key is published again for the tests that
  // follow.
  service().publish_key("primary");
}

TEST_F(LocalService, ScenariosChangeTheSignatureTheWindowAndLastOnlyAsLongAsAsked) {
  const std::string store = "https://s.example.org:443";
  service().set_store(store, R"({"tessary":{}})");
  const std::string published = service().certificate_pem("primary");

  scenario corrupt;
  corrupt.signature = signature_mode::corrupt;
  service().set_scenario("store", corrupt, store);
  payload corrupted = get_store(store);
  // The corrupted answer still carries a signature, so the next check fails on its content and not
  // on its absence.
  EXPECT_TRUE(corrupted.has_signature());
  EXPECT_FALSE(verifies(corrupted, published));

  // This identity is added but not published, so its answers verify against its own certificate
  // and not against the published one.
  service().add_signing_identity("rotated", {});
  scenario rotated;
  rotated.signer = "rotated";
  service().set_scenario("store", rotated, store);
  payload signed_by_other = get_store(store);
  EXPECT_FALSE(verifies(signed_by_other, published));
  EXPECT_TRUE(verifies(signed_by_other, service().certificate_pem("rotated")));

  scenario window;
  window.iat = 100;
  window.exp = 200;
  // The loop below makes exactly two requests and uses the scenario up.
  window.remaining = 2;
  service().set_scenario("store", window);  // route-wide
  for (int i = 0; i < 2; ++i) {
    payload stale = get_store("https://other.example.org:443");  // unknown, but the scenario answers
    EXPECT_EQ(stale.value.at("iat").as_integer(), 100);
    EXPECT_EQ(stale.value.at("exp").as_integer(), 200);
  }
  service().clear_scenarios();
  service().set_scenario("store", window);
  EXPECT_EQ(get_store(store).value.at("iat").as_integer(), 100);  // the key's scenario was cleared too
  // The route-wide window still has one answer left at this point, so both scenarios apply and the
  // test shows which one wins.
  service().set_scenario("store", rotated, store);
  EXPECT_TRUE(verifies(get_store(store), service().certificate_pem("rotated")));  // a key's own comes first

  service().clear_scenarios();
  scenario no_window;
  no_window.omit_window = true;
  no_window.remaining = 1;
  service().set_scenario("store", no_window, store);
  payload bare = get_store(store);
  // The answer without a window still verifies, so the fields are left out before signing and not
  // cut from a signed body.
  EXPECT_FALSE(bare.value.has_field("iat"));
  EXPECT_TRUE(verifies(bare, published));
  EXPECT_TRUE(get_store(store).value.has_field("iat"));  // normal again
  // Six requests named this store: one each for corrupt, rotated, the route-wide window, the key's
  // own scenario, the missing window and the normal answer. The loop asked for another store and
  // is not counted, and clear_scenarios leaves the request record alone.
  EXPECT_EQ(service().count_requests("store", store), 6u);
}

}  // namespace
}  // namespace ZRNConfigManager
