#include "src/store/store_url.h"

#include <gtest/gtest.h>

#include <ostream>

#include "src/common/text_conversions.h"

namespace ZRNConfigManager {
namespace {

struct normalisation_case {
  const char16_t* given;
  const char16_t* normalised;
};

void PrintTo(const normalisation_case& c, std::ostream* out) { *out << '"' << to_utf8(c.given) << '"'; }

class store_url_normalisation : public testing::TestWithParam<normalisation_case> {};

TEST_P(store_url_normalisation, gives_the_one_comparable_form) {
  wide_string normalised = u"untouched";
  ASSERT_TRUE(normalise_store_url(GetParam().given, normalised));
  EXPECT_EQ(normalised, GetParam().normalised);
}

INSTANTIATE_TEST_SUITE_P(
    cases, store_url_normalisation,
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

TEST(store_url_split, reports_each_part_and_starts_from_empty_outputs) {
  wide_string scheme = u"x", host = u"x", port = u"x", path = u"x", query = u"x";
  ASSERT_TRUE(split_store_url(u"HTTPS://A.b:99/Some/Path?Q=V", scheme, host, port, path, query));
  EXPECT_EQ(scheme, u"https");
  EXPECT_EQ(host, u"a.b");
  EXPECT_EQ(port, u"99");
  EXPECT_EQ(path, u"/Some/Path");
  EXPECT_EQ(query, u"Q=V");

  ASSERT_TRUE(split_store_url(u"host", scheme, host, port, path, query));
  EXPECT_EQ(scheme, u"");
  EXPECT_EQ(host, u"host");
  EXPECT_EQ(port, u"");
  EXPECT_EQ(path, u"");
  EXPECT_EQ(query, u"");
}

TEST(store_url_split, keeps_text_that_is_not_valid_utf16) {
  // A lone surrogate is carried through untouched; only a later UTF-8 conversion rejects it.
  wide_string url = u"https://h/";
  url += static_cast<char16_t>(0xD800);
  wide_string normalised;
  ASSERT_TRUE(normalise_store_url(url, normalised));
  EXPECT_EQ(normalised, u"https://h:443" + url.substr(9));
}

TEST(store_url_compose, leaves_out_empty_parts_and_a_root_path) {
  EXPECT_EQ(compose_store_url(u"", u"h", u"", u"/", u""), u"h");
  EXPECT_EQ(compose_store_url(u"s", u"h", u"1", u"/p", u"q"), u"s://h:1/p?q");
}

TEST(store_url_quotes, are_removed_from_the_utf8_form) {
  EXPECT_EQ(without_double_quotes("\"https://h\":443\""), "https://h:443");
}

}  // namespace
}  // namespace ZRNConfigManager
