// The service's own name: a certificate from a trusted root is accepted only when it names
// the host the request goes to, as curl checks it (names and addresses from the subject
// alternative names; the common name only for a host name when the certificate lists no
// DNS name at all; no partial wildcards). Played through the requester's interface.
// gtest comes before the REST SDK, whose U() macro would break it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/client/service_fixture.h"
#include "zrn/requester.h"

namespace ZRNConfigManager {
namespace {

using hlv::local_service::tls_certificate;

const std::string store = "https://named.example.org:443";

class HostCheck : public testing::service_test {
 protected:
  // The store's URI with the given host in place of 127.0.0.1.
  static web::uri on_host(const std::string& host, const web::uri& uri) {
    web::uri_builder builder(uri);
    builder.set_host(host);
    return builder.to_uri();
  }

  // The three routes of the service, each asked once.
  std::vector<payload> ask_every_route(const std::string& host) {
    const std::string origin = "https://" + host + ":" + std::to_string(service().port());
    return {requester.query_async(on_host(host, store_uri(store))),
            requester.query_async(web::uri(origin + "/ads/root/domain/example.org/")),
            requester.query_async(web::uri(origin + "/ads/root/publickey"))};
  }

  config_requester requester;
};

TEST_F(HostCheck, OnlyACertificateThatNamesTheHostGivesAnAnswer) {
  service().set_store(store, R"({"tessary":{}})");
  service().set_domain("example.org", {store});
  const struct {
    const char* what;
    tls_certificate presented;
    std::string host;
    bool answered;
    std::string names;  // what the refusal says the certificate is for
  } rows[] = {
      {"the service's own certificate, by address", tls_certificate::genuine, "127.0.0.1", true, ""},
      {"the service's own certificate, by name", tls_certificate::genuine, "localhost", true, ""},
      {"another name, by address", tls_certificate::wrong_name, "127.0.0.1", false, "wrong.example"},
      {"another name, by name", tls_certificate::wrong_name, "localhost", false, "wrong.example"},
      {"another name with the address as common name", tls_certificate::wrong_name_common_name_address, "127.0.0.1",
       false, "wrong.example"},
      {"another name with the host name as common name", tls_certificate::wrong_name_common_name_localhost, "localhost",
       false, "wrong.example"},
      {"no alternative names: the common name counts for a host name", tls_certificate::common_name_only, "localhost",
       true, ""},
      {"no alternative names: the common name is not the address", tls_certificate::common_name_only, "127.0.0.1",
       false, "localhost (common name)"},
      {"no alternative names: a common name never stands for an address", tls_certificate::address_common_name_only,
       "127.0.0.1", false, "127.0.0.1 (common name)"},
      {"a name the certificate lists beside a partial wildcard", tls_certificate::partial_wildcard,
       "exact.bar.localhost", true, ""},
      {"a partial wildcard names nothing", tls_certificate::partial_wildcard, "foo.bar.localhost", false,
       "f*.bar.localhost, exact.bar.localhost"},
  };
  for (const auto& row : rows) {
    service().present_tls_certificate(row.presented);
    service().clear_requests();
    std::vector<payload> answers = ask_every_route(row.host);
    for (std::size_t route = 0; route < answers.size(); ++route) {
      payload& answer = answers[route];
      EXPECT_EQ(answer.has_value(), row.answered) << row.what << ", route " << route;
      EXPECT_EQ(answer.has_signature(), row.answered) << row.what << ", route " << route;
      // A name that does not match is a failed connection: it says nothing about the store.
      EXPECT_EQ(answer.fetch_status, 0) << row.what << ", route " << route;
      // Refused by the certificate verification itself (OpenSSL's host and address checks),
      // not only by libcurl's own comparison after it, which has rules of its own.
      // A certificate for other names is told apart from an untrusted one, with the names.
      if (!row.answered) {
        EXPECT_NE(answer.failure_detail.find("certificate problem"), std::string::npos)
            << row.what << ", route " << route << ": " << answer.failure_detail;
        EXPECT_EQ(answer.failure, request_failure::tls_host_mismatch) << row.what << ", route " << route;
        const std::string names = "; the certificate names " + row.names;
        EXPECT_EQ(answer.failure_detail.substr(answer.failure_detail.size() - std::min(names.size(), answer.failure_detail.size())), names)
            << row.what << ", route " << route << ": " << answer.failure_detail;
      }
    }
    EXPECT_EQ(service().requests().size(), row.answered ? answers.size() : 0u)
        << row.what << ": no request may reach a service of another name";
  }
}

}  // namespace
}  // namespace ZRNConfigManager
