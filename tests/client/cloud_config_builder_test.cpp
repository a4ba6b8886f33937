// gtest comes before the REST SDK, whose U() macro would break it.
#include <gtest/gtest.h>

#include "zrn/cloud_config_builder.h"


#include <memory>

#include "src/base/module_constants.h"
#include "tests/client/trace_records.h"
#include "tests/support/canned_requester.h"
#include "zrn/cloud_config_client.h"

namespace ZRNConfigManager {
namespace {

using hlv::tracing::capture_session;

// The URI is compared with the same constant it was parsed from, so default_base_uri must already
// be in the form the URI class prints. Its port and its closing slash are pinned here too, so a
// change of the constant has to be made in both places.
TEST(CloudConfigBuilder, DefaultPointsAtTheDevelopmentServiceWithItsValues) {
  CloudConfigBuilder builder;
  EXPECT_EQ(builder.getURL().to_string(), default_base_uri);
  EXPECT_EQ(builder.getURL().port(), 5001);
  EXPECT_EQ(builder.getURL().path(), "/ads/root/url/");
  EXPECT_EQ(builder.base_text, default_base_uri);
  EXPECT_EQ(builder.connect_timeout_value, 0);
  EXPECT_EQ(builder.socket_timeout_value, 1);
  EXPECT_EQ(builder.reconnect_time_value, 1);
}

TEST(CloudConfigBuilder, AppendedPathsFollowTheSeamRules) {
  struct row {
    const char* base;
    std::vector<std::string> segments;
    const char* path;
  } rows[] = {
      {"https://h/ads/root/url/", {"S", "/product/tessary/os/windows"}, "/ads/root/url/S/product/tessary/os/windows/"},
      {"https://h/ads/root/domain/", {"example.org"}, "/ads/root/domain/example.org/"},
      {"https://h/ads/root/publickey", {}, "/ads/root/publickey"},
      {"https://h/ads/root/url/", {""}, "/ads/root/url/"},
      {"https://h/ads/root/url/", {"S/"}, "/ads/root/url/S//"},
      {"https://h", {"a"}, "/a/"},
      {"https://h/x", {"a", "b"}, "/x/a/b/"},
      {"https://h/ads/root/url/", {"a%2Fb"}, "/ads/root/url/a%2Fb/"},  // not encoded again
  };
  for (const row& r : rows) {
    CloudConfigBuilder builder;
    builder.base_uri(r.base)->connect_timeout(1);
    for (const std::string& segment : r.segments) builder.append_path(segment);
    // Reading the path through build() makes a row fail also when a segment is lost between the
    // builder and what it builds.
    EXPECT_EQ(builder.build()->getURL().path(), r.path) << r.base;
  }
}

// Even the same base text starts over; otherwise a reused builder would still carry S/ at the end
// of its path.
TEST(CloudConfigBuilder, NewBaseDiscardsAppendedPaths) {
  CloudConfigBuilder builder;
  builder.base_uri("https://h/ads/root/url/")->append_path("S");
  builder.base_uri("https://h/ads/root/url/");
  EXPECT_EQ(builder.getURL().to_string(), "https://h/ads/root/url/");
}

// base_text takes the new text although parsing then fails, so after a throw it no longer matches
// the URI, which stays the last good one.
TEST(CloudConfigBuilder, BadTextsThrowAndARefusedBaseKeepsTheOldUri) {
  CloudConfigBuilder builder;
  builder.base_uri("https://h/ads/root/url/");
  EXPECT_THROW(builder.base_uri("https://h/ bad uri"), web::uri_exception);
  EXPECT_EQ(builder.base_text, "https://h/ bad uri");
  EXPECT_EQ(builder.getURL().to_string(), "https://h/ads/root/url/");
  // Neither text is UTF-8: the byte FF never occurs in it, and C3 opens a two-byte character that
  // does not follow. The type of the exception is left open.
  EXPECT_ANY_THROW(builder.base_uri("https://h/\xff"));
  EXPECT_ANY_THROW(builder.append_path("\xc3"));
}

TEST(CloudConfigBuilder, EqualityComparesBaseUriAndAllThreeValues) {
  // The setters chain through a pointer to b, so the lambda returns b itself; the pointer would
  // dangle once the lambda ends.
  auto make = [](int connect, long socket, long reconnect, const char* segment) {
    CloudConfigBuilder b;
    b.base_uri("https://h/ads/root/url/")->connect_timeout(connect)->socket_timeout(socket)->reconnect_time(reconnect);
    b.append_path(segment);
    return b;
  };
  EXPECT_EQ(CloudConfigBuilder() == CloudConfigBuilder(), 1);
  EXPECT_EQ(make(1, 1, 1, "S") == make(1, 1, 1, "S"), 1);
  EXPECT_EQ(make(1, 1, 1, "S") == make(2, 1, 1, "S"), 0);
  EXPECT_EQ(make(1, 1, 1, "S") == make(1, 2, 1, "S"), 0);
  EXPECT_EQ(make(1, 1, 1, "S") == make(1, 1, 2, "S"), 0);
  EXPECT_EQ(make(1, 1, 1, "S") == make(1, 1, 1, "T"), 0);
  CloudConfigBuilder other_text = make(1, 1, 1, "S");
  other_text.base_text = "https://h/ads/root/url";  // same URI, other text
  EXPECT_EQ(make(1, 1, 1, "S") == other_text, 0);
}

// The builder is changed and then destroyed before the query, so the request can reach
// /ads/root/url/S/ only if the client took a copy.
TEST(CloudConfigClient, QueriesTheUriOfItsOwnCopyOfTheBuilderAndTracesIt) {
  store_test::canned_requester requester;
  requester.answer("/ads/root/url/S/", payload(u"{}", u""));
  auto builder = std::make_unique<CloudConfigBuilder>();
  builder->base_uri("https://h/ads/root/url/")->append_path("S");
  CloudConfigClient client(*builder, &requester);
  builder->append_path("changed");
  builder.reset();

  capture_session capture(tracing::provider_control_guid());
  capture.enable(3, 1);
  payload answer = client.query_config_async();
  EXPECT_TRUE(answer.has_value());
  EXPECT_EQ(requester.uris(), std::vector<std::string>{"https://h/ads/root/url/S/"});
  auto traces = testing::records_of(capture, tracing::trace_source::cloud_config_client);
  ASSERT_EQ(traces.size(), 1u);
  EXPECT_EQ(traces[0].level, 3);
  EXPECT_EQ(std::get<std::u16string>(traces[0].args.at(0)), u"https://h/ads/root/url/S/");
}

}  // namespace
}  // namespace ZRNConfigManager
