#include "src/util/store_url.h"

#include <gtest/gtest.h>

#include <clocale>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "src/util/text_conversions.h"

namespace ZRNConfigManager {
namespace {

struct normalisation_case {
  const char16_t* given;
  const char16_t* normalised;
};

void PrintTo(const normalisation_case& c, std::ostream* out) { *out << '"' << to_utf8(c.given) << '"'; }

class StoreUrlNormalisation : public testing::TestWithParam<normalisation_case> {};

TEST_P(StoreUrlNormalisation, GivesTheOneComparableForm) {
  EXPECT_EQ(normalised_store_url(GetParam().given), GetParam().normalised);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoreUrlNormalisation,
    testing::Values(
        // A bare host in mixed case gains the https defaults.
        normalisation_case{u"Store.EXAMPLE.com", u"https://store.example.com:443"},
        // Scheme and host fold; port, path (with its final slash) and query keep their case.
        normalisation_case{u"HTTP://Store.Example.COM:8080/Path/To/?A=B", u"http://store.example.com:8080/Path/To/?A=B"},
        normalisation_case{u"https://store.example/", u"https://store.example:443"},
        normalisation_case{u"http://store.example", u"http://store.example:80"},
        // Other schemes get no default port.
        normalisation_case{u"ftp://store.example/x", u"ftp://store.example/x"},
        // A "?" before any "/" belongs to the host, so the port lands after it.
        normalisation_case{u"https://store.example?tenant=1", u"https://store.example?tenant=1:443"},
        // Only the first ":" of the host starts the port.
        normalisation_case{u"https://store.example:8443:1/p", u"https://store.example:8443:1/p"},
        // "#" is not recognised; the first "?" after the path starts the query.
        normalisation_case{u"https://h/p#frag?q=1?r", u"https://h:443/p#frag?q=1?r"},
        normalisation_case{u"https://h/?q", u"https://h:443?q"},
        normalisation_case{u"", u"https://:443"},
        normalisation_case{u"://h", u"https://h:443"}));

// A client that sets its locale and a tool that does not must name one store alike, and
// every name stored before stays: only ASCII letters fold, as in the C locale.
TEST(StoreUrlNormalisation, IsTheSameInEveryLocale) {
  const std::string before = std::setlocale(LC_ALL, nullptr);
  const std::vector<std::pair<wide_string, wide_string>> cases = {
      {u"https://\u00c9XAMPLE.org", u"https://\u00c9xample.org:443"},
      {u"HTTPS://\u212aEY.Example", u"https://\u212aey.example:443"},  // the Kelvin sign is not "k"
      {u"https://\u0130STANBUL.example", u"https://\u0130stanbul.example:443"},
      {u"https://\u0391\u0398\u0397\u039d\u0391.example", u"https://\u0391\u0398\u0397\u039d\u0391.example:443"},
  };
  for (const char* locale : {"C", "C.UTF-8"}) {
    ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr) << locale;
    for (const auto& [given, normalised] : cases) EXPECT_EQ(normalised_store_url(given), normalised) << locale;
  }
  std::setlocale(LC_ALL, before.c_str());
}

TEST(StoreUrlSplit, ReportsEachPartAndWhichSeparatorsWereThere) {
  const store_url_parts full = split_store_url(u"HTTPS://A.b:99/Some/Path?Q=V");
  EXPECT_EQ(full.scheme, u"https");
  EXPECT_EQ(full.host, u"a.b");
  EXPECT_EQ(full.port, u"99");
  EXPECT_EQ(full.path, u"/Some/Path");
  EXPECT_EQ(full.query, u"Q=V");
  EXPECT_TRUE(full.has_scheme && full.has_port && full.has_path && full.has_query);

  const store_url_parts bare = split_store_url(u"host");
  EXPECT_EQ(bare.host, u"host");
  EXPECT_TRUE(bare.scheme.empty() && bare.port.empty() && bare.path.empty() && bare.query.empty());
  EXPECT_FALSE(bare.has_scheme || bare.has_port || bare.has_path || bare.has_query);

  // Separators with nothing after them still count as present.
  const store_url_parts empty_parts = split_store_url(u"://h:/?");
  EXPECT_TRUE(empty_parts.has_scheme && empty_parts.has_port && empty_parts.has_path && empty_parts.has_query);
  EXPECT_TRUE(empty_parts.scheme.empty() && empty_parts.port.empty() && empty_parts.query.empty());
}

TEST(StoreUrlSplit, KeepsTextThatIsNotValidUtf16) {
  // A lone surrogate is carried through untouched; only a later UTF-8 conversion rejects it.
  wide_string url = u"https://h/";
  url += static_cast<char16_t>(0xD800);
  EXPECT_EQ(normalised_store_url(url), u"https://h:443" + url.substr(9));
}

TEST(StoreUrlCompose, LeavesOutEmptyPartsAndARootPath) {
  store_url_parts parts;
  parts.host = u"h";
  parts.path = u"/";
  EXPECT_EQ(compose_store_url(parts), u"h");
  parts = {u"s", u"h", u"1", u"/p", u"q"};
  EXPECT_EQ(compose_store_url(parts), u"s://h:1/p?q");
}

TEST(StoreUrlQuotes, AreRemovedFromTheUtf8Form) {
  EXPECT_EQ(without_double_quotes("\"https://h\":443\""), "https://h:443");
}

}  // namespace
}  // namespace ZRNConfigManager
