#include "src/util/endpoint_origin.h"

#include <gtest/gtest.h>

#include <string>

namespace ZRNConfigManager {
namespace {

TEST(EndpointOrigin, AcceptsAnHttpsHostWithAnOptionalPortAndFinalSlash) {
  const struct {
    std::string given;
    std::string origin;
  } rows[] = {
      {"https://127.0.0.1:32869", "https://127.0.0.1:32869"},
      {"https://Discovery.Example.COM/", "https://discovery.example.com"},
      {"HTTPS://host-1.example:443", "https://host-1.example:443"},
      {"https://localhost:08443", "https://localhost:8443"},
      {"https://[::1]:8443/", "https://[::1]:8443"},
      {"https://[FE80::1]", "https://[fe80::1]"},
      {"https://" + std::string(63, 'a') + ".example", "https://" + std::string(63, 'a') + ".example"},
  };
  for (const auto& r : rows) {
    const endpoint_origin parsed = parse_endpoint_origin(r.given);
    EXPECT_EQ(parsed.origin, r.origin) << r.given;
    EXPECT_EQ(parsed.problem, "") << r.given;
  }
}

TEST(EndpointOrigin, RefusesEverythingElseSayingWhy) {
  const struct {
    std::string given;
    const char* problem;  // a part of the reason
  } rows[] = {
      {"", "empty"},
      {"https://a.example/" + std::string(2040, 'x'), "longer than 2048"},
      {"127.0.0.1:32869", "no scheme"},
      {"htps://discovery.example", "other than https"},
      {"http://127.0.0.1:8080", "plain http"},
      {"https://discovery.example/extra/path", "path"},
      {"https://discovery.example//", "path"},
      {"https://user:secret@discovery.example", "user information"},
      {"https://discovery.example/#top", "fragment"},
      {"https://discovery.example?tenant=1", "query"},
      {"https://", "no host"},
      {"https://:443", "no host"},
      {"https://disc%6fvery.example", "(0x25)"},
      {"https://disc\xc3\xb6very.example", "(0xc3)"},
      {"https://disc very.example", "(0x20)"},
      {"https://under_score.example", "(0x5f)"},
      {"https://discovery.example.", "DNS name"},
      {"https://-dash.example", "DNS name"},
      {"https://" + std::string(64, 'a') + ".example", "DNS name"},
      {"https://" + std::string(250, 'a') + ".example", "longer than 253"},
      {"https://999.0.0.1", "IPv4"},
      {"https://[::1", "closing bracket"},
      {"https://[not-an-address]", "IPv6"},
      {"https://[::1]x", "after the IPv6"},
      {"https://discovery.example:", "port"},
      {"https://discovery.example:0", "port"},
      {"https://discovery.example:65536", "port"},
      {"https://discovery.example:+443", "port"},
      {"https://discovery.example:443:1", "port"},
  };
  for (const auto& r : rows) {
    const endpoint_origin parsed = parse_endpoint_origin(r.given);
    EXPECT_EQ(parsed.origin, "") << r.given;
    EXPECT_NE(parsed.problem.find(r.problem), std::string::npos) << r.given << ": " << parsed.problem;
  }
}

}  // namespace
}  // namespace ZRNConfigManager
