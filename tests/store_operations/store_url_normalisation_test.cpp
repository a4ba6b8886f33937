// The store operations' normalisation: the helpers library's normal form, with each part of
// the split traced at level 3.
#include "src/store/store_url_normalisation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/tracing/trace_capture.h"
#include "src/base/tracing.h"
#include "tests/client/trace_records.h"

namespace ZRNConfigManager {
namespace {

using part_trace = std::pair<std::uint16_t, std::vector<hlv::tracing::decoded_arg>>;

// Normalises one URL under a level-3 capture and returns the manager's trace records as message
// number and arguments, in the order captured. The capture must be enabled before the call or the
// traces are lost. The check is an EXPECT because gtest's ASSERT macros cannot be used in a
// function that returns a value.
std::vector<part_trace> traced_parts(const wide_string& url, wide_string& normalised) {
  hlv::tracing::capture_session capture(tracing::provider_control_guid());
  capture.enable(3, 1);
  EXPECT_TRUE(normalise_store_url(url, normalised));
  std::vector<part_trace> parts;
  for (const auto& record : testing::records_of(capture, tracing::trace_source::config_store_manager))
    parts.emplace_back(record.message_number, record.args);
  return parts;
}

TEST(StoreUrlNormalisation, TracesEveryPartTheUrlHolds) {
  wide_string normalised;
  const std::vector<part_trace> parts = traced_parts(u"HTTP://Store.Example:8080/Path?A=B", normalised);
  EXPECT_EQ(normalised, u"http://store.example:8080/Path?A=B");
  // The scheme's trace also carries its length, 4 for http. Scheme and host are traced already
  // folded to lower case, and the port and query without their leading separator.
  const std::vector<part_trace> expected = {
      {50, {std::u16string(u"http"), std::int32_t{4}}},
      {51, {std::u16string(u"8080")}},
      {52, {std::u16string(u"store.example")}},
      {53, {std::u16string(u"/Path")}},
      {54, {std::u16string(u"A=B")}},
  };
  EXPECT_EQ(parts, expected);
}

// The https scheme and port 443 are defaults added to the result, not parts of the given text, so
// neither is traced.
TEST(StoreUrlNormalisation, TracesOnlyTheHostOfABareHost) {
  wide_string normalised;
  const std::vector<part_trace> parts = traced_parts(u"Store.Example", normalised);
  EXPECT_EQ(normalised, u"https://store.example:443");
  const std::vector<part_trace> expected = {{52, {std::u16string(u"store.example")}}};
  EXPECT_EQ(parts, expected);
}

}  // namespace
}  // namespace ZRNConfigManager
