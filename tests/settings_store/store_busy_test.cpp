// A lock held beyond the busy timeout. Its own process, since the timeout it needs is
// short enough to fail the writers of the other concurrency tests on a loaded machine.
#include <gtest/gtest.h>

#include "platform/settings_store/settings_store.h"
#include "tests/settings_store/store_test_support.h"

namespace {

namespace codes = hlv::settings_store::codes;
using Settings::SettingsInterface;
using ZRNConfigManager::wide_string;

const wide_string sites = u"\\company\\sites";

using StoreBusy = store_test::emptied_store;

TEST_F(StoreBusy, ALockBeyondTheBusyTimeoutFailsWritesWithBusyAndKeepsValues) {
  ASSERT_EQ(codes::success, s->SetNumeric(4, 2, u"configManager", u"pollingInterval", 1));
  ASSERT_EQ(codes::success, s->AddBlockToList(3, 0, sites, u"YQ==", 1, u"{}"));
  store_test::raw_connection holder(store_test::store_file());
  ASSERT_EQ(SQLITE_OK, holder.execute("BEGIN EXCLUSIVE"));

  EXPECT_EQ(codes::busy, s->SetNumeric(4, 2, u"configManager", u"pollingInterval", 2));
  EXPECT_EQ(codes::busy, s->SetString(4, 2, u"configManager", u"zrnConfigLastSync", u"t"));
  EXPECT_EQ(codes::busy, s->RemoveNumeric(4, 2, u"configManager", u"pollingInterval"));
  EXPECT_EQ(codes::busy, s->AddBlockToList(3, 0, sites, u"YQ==", 1, u"{\"changed\":true}"));
  EXPECT_EQ(codes::busy, s->SetSignature(3, u"YQ==", u"sig"));
  EXPECT_EQ(codes::busy, s->RemoveBlocks(3, u"a"));
  EXPECT_EQ(codes::busy, s->SetPathMapping(3, 2, u"p"));
  EXPECT_EQ(codes::busy, s->ResetPathMapping(3));
  EXPECT_EQ(codes::busy, s->SetPublicKey(3, u"k"));
  EXPECT_EQ(codes::busy, s->SetFeatureFlag(u"configManagerEnabled", true));
  // The value already stored, of the same type, leaves nothing to write and no lock to wait for.
  EXPECT_EQ(codes::success, s->SetNumeric(4, 2, u"configManager", u"pollingInterval", 1));

  int value = 0;
  EXPECT_EQ(codes::success, s->GetNumeric(2, u"configManager", u"pollingInterval", &value))
      << "in WAL mode a writer's lock does not stop readers";
  EXPECT_EQ(1, value);

  ASSERT_EQ(SQLITE_OK, holder.execute("ROLLBACK"));
  EXPECT_EQ(codes::success, s->SetNumeric(4, 2, u"configManager", u"pollingInterval", 2));
  SettingsInterface::BlockRecord block;
  ASSERT_EQ(codes::success, s->GetBlock(sites, u"YQ==", &block));
  EXPECT_EQ(u"{}", block.json_text);
}

}  // namespace
