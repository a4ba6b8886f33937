// How an answer's headers are gathered and its body becomes text, without a service.
#include <gtest/gtest.h>

#include "src/client/body_text.h"
#include "src/client/header_collection.h"

namespace ZRNConfigManager {
namespace {

TEST(AnswerReading, BodyTextFollowsTheMediaTypeAndCharset) {
  struct row {
    const char* content_type;
    std::string body;
    bool readable;
    std::string text;
  };
  const row rows[] = {
      {"", "{}", true, ""},  // no content type: no text, and no failure
      {"application/json", "", true, ""},
      {"application/json", "{\"a\":1}", true, "{\"a\":1}"},
      {" APPLICATION/JSON ; Charset = \"UTF-8\" ", "{}", true, "{}"},
      {"application/json; charset=utf-8;", "{}", true, "{}"},
      {"text/html; charset=us-ascii", "<p>", true, "<p>"},
      {"text/plain", "caf\xE9", true, "caf\xC3\xA9"},  // a textual type without charset is Latin-1
      {"application/json", "caf\xC3\xA9", true, "caf\xC3\xA9"},  // a JSON type without charset is UTF-8
      {"application/octet-stream", "{}", false, ""},
      {"image/png", "{}", false, ""},
      {"application/json; charset=windows-1252", "{}", false, ""},
      {"application/json; charset=utf-16le", std::string("{\0}", 3), false, ""},  // odd byte count
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.content_type) + " | " + r.body);
    std::string text = "stale", error;
    EXPECT_EQ(body_text(r.content_type, r.body, text, error), r.readable);
    EXPECT_EQ(text, r.text);
    EXPECT_EQ(error.empty(), r.readable);
  }
}

TEST(AnswerReading, RepeatedHeadersOfAnySpellingAreOneJoinedValue) {
  const header_collection headers =
      collect_headers({{"Retry-After", "1"}, {"X-Other", "y"}, {"retry-after", "2"}, {"RETRY-AFTER", "3"}});
  EXPECT_EQ(headers.size(), 2u);
  ASSERT_EQ(headers.count("retry-AFTER"), 1u);
  EXPECT_EQ(headers.at("Retry-After"), "1, 2, 3");
  EXPECT_EQ(headers.begin()->first, "Retry-After") << "the first spelling names the header";
}

}  // namespace
}  // namespace ZRNConfigManager
