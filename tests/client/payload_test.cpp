// gtest comes before the REST SDK, whose U() macro would break it.
#include <gtest/gtest.h>

#include "zrn/payload.h"


#include "src/util/text_conversions.h"
#include "tests/client/trace_records.h"

namespace ZRNConfigManager {
namespace {

using hlv::tracing::capture_session;
using testing::records_of;
using tracing::provider_control_guid;
using tracing::trace_source;

// Pins what a payload holds after it is built, given new text, copied or moved. A document arrives
// as UTF-16 text that is kept as received and also parsed into value; text that cannot be parsed
// leaves a level 1 trace instead of throwing. has_value() follows the parsed document, while
// fetch_status is separate: -1 by default, and 0 once built from texts, even malformed ones.
TEST(Payload, DefaultConstructedVouchesForNothing) {
  payload p;
  EXPECT_FALSE(p.has_value());
  EXPECT_FALSE(p.has_signature());
  EXPECT_EQ(p.fetch_status, -1);
  EXPECT_TRUE(p.value.is_null());
}

TEST(Payload, BuiltFromTextsParsesKeepsTextAndTracesOnlyMalformedDocuments) {
  struct row {
    std::u16string document;
    std::u16string signature;
    bool has_value;
    // "null" is a valid document, so it leaves no trace, yet it counts as no value. Other
    // empty-looking documents such as 0, false, "" and [] do count as values. Empty text and text
    // after the document are malformed.
    std::size_t level_one_traces;
  } rows[] = {
      {u"{\"a\":1}", u"", true, 0},
      {u"not json", u"h.s", false, 1},
      {u"", u"", false, 1},
      {u"null", u"", false, 0},
      {u"{}", u"", true, 0},
      {u"\"\"", u"", true, 0},
      {u"0", u"", true, 0},
      {u"false", u"", true, 0},
      {u"[]", u"", true, 0},
      {u"{\"a\":1} trailing", u"", false, 1},
      {u"{\"text\":\"\u00e9\u4e2d\"}", u"", true, 0},
  };
  for (const row& r : rows) {
    // A fresh capture for each row keeps the traces of one document out of the next row's count.
    capture_session capture(provider_control_guid());
    // Level 4 lets less severe traces through too, so the count below would also show an
    // unexpected one.
    capture.enable(4, 1);
    payload p(r.document, r.signature);
    SCOPED_TRACE(to_utf8(r.document));
    EXPECT_EQ(p.has_value(), r.has_value);
    EXPECT_EQ(p.has_signature(), !r.signature.empty());
    EXPECT_EQ(p.signature, r.signature);
    EXPECT_EQ(p.value_text, r.document);
    EXPECT_EQ(p.fetch_status, 0);
    auto traces = records_of(capture, trace_source::payload);
    ASSERT_EQ(traces.size(), r.level_one_traces);
    for (const auto& t : traces) {
      EXPECT_EQ(t.level, 1);
      ASSERT_EQ(t.args.size(), 1u);
      EXPECT_FALSE(std::get<std::string>(t.args[0]).empty());
    }
  }
}

TEST(Payload, MalformedTextKeepsThePreviousDocumentButReplacesTheText) {
  payload p;
  p.set_value(u"{\"kept\":true}");
  // After this call value and value_text no longer describe the same document.
  p.set_value(u"{broken");
  EXPECT_TRUE(p.value.at("kept").as_bool());
  EXPECT_EQ(p.value_text, u"{broken");
  EXPECT_EQ(p.fetch_status, -1);  // set_value alone does not vouch for anything
}

TEST(Payload, TextThatIsNotUtf16FailsLikeBadJson) {
  capture_session capture(provider_control_guid());
  capture.enable(1, 1);
  payload p;
  // A high surrogate followed by a quote has no partner, so the text is not valid UTF-16 although
  // its JSON quoting is complete.
  p.set_value(std::u16string(u"\"") + char16_t(0xD800) + u"\"");
  EXPECT_FALSE(p.has_value());
  EXPECT_EQ(records_of(capture, trace_source::payload).size(), 1u);
}

TEST(Payload, CopiesAreDeepAndSelfAssignmentChangesNothing) {
  payload original(u"{\"a\":[1,2]}", u"sig");
  original.retry_after = "120";
  payload copy(original);
  payload assigned;
  assigned = original;
  // Changed in place after copying: a document shared between the payloads would show 9 in the
  // copies.
  original.value["a"][0] = web::json::value::number(9);
  original.signature = u"other";
  original.set_value(u"{}");
  for (payload* p : {&copy, &assigned}) {
    EXPECT_EQ(p->value.at("a").at(0).as_integer(), 1);
    EXPECT_EQ(p->signature, u"sig");
    EXPECT_EQ(p->value_text, u"{\"a\":[1,2]}");
    EXPECT_EQ(p->fetch_status, 0);
    EXPECT_EQ(p->retry_after, "120");
  }
  payload& same = copy;
  // An assignment that dropped its own document before copying would lose it here.
  copy = same;
  EXPECT_EQ(copy.value.at("a").at(0).as_integer(), 1);
  EXPECT_EQ(copy.value_text, u"{\"a\":[1,2]}");
}

// A synchronisation releases each answer once applied by moving it out; a move that fell
// back to a copy would keep every answer of the synchronisation in memory.
TEST(Payload, AMoveHandsEverythingOverAndLeavesTheSourceWithoutDocuments) {
  payload source(u"{\"a\":1}", u"sig");
  source.requested_url = "https://service.example/ads/root/url/x";
  source.http_status = 503;
  source.failure = request_failure::other;
  source.failure_detail = "detail";
  source.retry_after = "120";
  payload moved(std::move(source));
  // The target starts with a document of its own, so the move must replace it and not just fill an
  // empty payload.
  payload assigned(u"{\"b\":2}", u"other");
  assigned = std::move(moved);
  EXPECT_EQ(assigned.value.at("a").as_integer(), 1);
  EXPECT_EQ(assigned.signature, u"sig");
  EXPECT_EQ(assigned.value_text, u"{\"a\":1}");
  EXPECT_EQ(assigned.fetch_status, 0);
  EXPECT_EQ(assigned.requested_url, "https://service.example/ads/root/url/x");
  EXPECT_EQ(assigned.http_status, 503);
  EXPECT_EQ(assigned.failure, request_failure::other);
  EXPECT_EQ(assigned.failure_detail, "detail");
  EXPECT_EQ(assigned.retry_after, "120");
  // The source is read after the move on purpose: payload promises an empty source, which is more
  // than the language asks of a moved-from object.
  EXPECT_FALSE(source.has_value());
  EXPECT_TRUE(source.value.is_null());
  EXPECT_FALSE(source.has_signature());
  EXPECT_TRUE(source.value_text.empty());
}

}  // namespace
}  // namespace ZRNConfigManager
