#include <gtest/gtest.h>

#include "platform/tracing/trace_capture.h"
#include "src/base/tracing.h"

namespace ZRNConfigManager::tracing {
namespace {

using hlv::tracing::capture_session;

void emit_one_of_each_level() {
  for (int level = 1; level <= 4; ++level) ZRN_TRACE(level, payload, 10 + level, "level {0:d}", level);
}

TEST(Tracing, NothingIsSentUntilAControllerEnables) {
  capture_session capture(provider_control_guid());
  emit_one_of_each_level();
  EXPECT_TRUE(capture.records().empty());
  EXPECT_FALSE(trace_enabled(1));
}

TEST(Tracing, LevelAndFlagBitZeroDecide) {
  struct row {
    std::uint8_t level;
    std::uint32_t flags;
    std::size_t expected;
  } rows[] = {{3, 1, 3}, {5, 1, 4}, {4, 0x2, 0}, {0, 1, 0}};
  for (const row& r : rows) {
    capture_session capture(provider_control_guid());
    capture.enable(r.level, r.flags);
    emit_one_of_each_level();
    EXPECT_EQ(capture.records().size(), r.expected) << "level " << int(r.level) << " flags " << r.flags;
    capture.disable();
    emit_one_of_each_level();
    EXPECT_EQ(capture.records().size(), r.expected);
  }
}

TEST(Tracing, UnknownRequestCodeIsRefusedAndChangesNothing) {
  capture_session capture(provider_control_guid());
  capture.enable(4, 1);
  EXPECT_EQ(capture.send_request(7), 87u);
  EXPECT_TRUE(trace_enabled(4));
}

TEST(Tracing, ArgumentsAreEncodedWithNullTextsAsNULL) {
  capture_session capture(provider_control_guid());
  capture.enable(4, 1);
  const zrn_wchar* no_wide = nullptr;
  const char* no_narrow = nullptr;
  ZRN_TRACE(3, config_store_manager, 42, "{0:w} {1:s} {2:d}", no_wide, no_narrow, 7);
  ZRN_TRACE(3, base64, 11, "{0:w} {1:s}", wide_string(u"w"), std::string("n"));
  auto records = capture.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].message_number, 42);
  EXPECT_EQ(records[0].message_flags, 0x2Bu);
  EXPECT_EQ(records[0].level, 3);
  EXPECT_EQ(std::get<std::u16string>(records[0].args[0]), u"NULL");
  EXPECT_EQ(std::get<std::string>(records[0].args[1]), "NULL");
  EXPECT_EQ(std::get<std::int32_t>(records[0].args[2]), 7);
  EXPECT_EQ(hlv::tracing::to_string(records[1].source), "{F73FFE1A-C794-3D9F-6D16-03489F312153}");
}

TEST(Tracing, NothingIsSentAfterUnload) {
  capture_session capture(provider_control_guid());
  capture.enable(4, 1);
  unregister_provider();
  emit_one_of_each_level();
  EXPECT_TRUE(capture.records().empty());
  register_provider();
  capture.enable(4, 1);
  emit_one_of_each_level();
  EXPECT_EQ(capture.records().size(), 4u);
}

}  // namespace
}  // namespace ZRNConfigManager::tracing
