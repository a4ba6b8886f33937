// A lock held beyond the busy timeout. Its own process, since the timeout it needs is
// short enough to fail the writers of the other concurrency tests on a loaded machine.
#include <gtest/gtest.h>

#include <vector>

#include "platform/settings_store/settings_store.h"
#include "src/outside/settings_extensions.h"
#include "tests/settings_store/store_test_support.h"

namespace {

namespace codes = hlv::settings_store::codes;
namespace names = Settings::names;
namespace scopes = Settings::scopes;
namespace selectors = Settings::selectors;
using Settings::SettingsInterface;
using ZRNConfigManager::wide_string;

// Uses a second, raw SQLite connection to hold the write lock while the store under test tries
// every kind of write. Values are seeded before the lock is taken, each write is then expected to
// give up with busy, and after the rollback the seeds are read back to show that none of the
// failed writes left a trace. Reads, and a write that would change nothing, have to succeed while
// the lock is held. The order matters: seeding after the lock would itself fail.
const wide_string sites = names::store_block_list;

using StoreBusy = store_test::emptied_store;

TEST_F(StoreBusy, ALockBeyondTheBusyTimeoutFailsWritesWithBusyAndKeepsValues) {
  ASSERT_EQ(codes::success,
            s->SetNumeric(scopes::user, selectors::module_values, names::module_values, names::polling_interval, 1));
  ASSERT_EQ(codes::success,
            s->AddBlockToList(selectors::managed, scopes::block_list, sites, u"YQ==", Settings::replace_block, u"{}"));
  // A connection apart from the store's own is needed, because SQLite locks work between
  // connections.
  store_test::raw_connection holder(store_test::store_file());
  // BEGIN EXCLUSIVE takes the write lock at once, whereas a plain BEGIN would wait for the first
  // write and leave the store free to go ahead.
  ASSERT_EQ(SQLITE_OK, holder.execute("BEGIN EXCLUSIVE"));

  EXPECT_EQ(codes::busy,
            s->SetNumeric(scopes::user, selectors::module_values, names::module_values, names::polling_interval, 2));
  EXPECT_EQ(codes::busy,
            s->SetString(scopes::user, selectors::module_values, names::module_values, names::last_sync, u"t"));
  // The entry exists and has the right type, so busy can only come from the lock.
  EXPECT_EQ(codes::busy,
            s->RemoveNumeric(scopes::user, selectors::module_values, names::module_values, names::polling_interval));
  EXPECT_EQ(codes::busy, s->AddBlockToList(selectors::managed, scopes::block_list, sites, u"YQ==",
                                           Settings::replace_block, u"{\"changed\":true}"));
  EXPECT_EQ(codes::busy, s->SetSignature(selectors::managed, u"YQ==", u"sig"));
  EXPECT_EQ(codes::busy, s->RemoveBlocks(selectors::managed, u"a"));
  EXPECT_EQ(codes::busy, s->SetPathMapping(selectors::managed, Settings::categories::machine_app_settings, u"p"));
  EXPECT_EQ(codes::busy, s->ResetPathMapping(selectors::managed));
  EXPECT_EQ(codes::busy, s->SetPublicKey(selectors::managed, u"k"));
  EXPECT_EQ(codes::busy, s->SetFeatureFlag(names::feature_flag, true));
  // Blocks written together fail together: none is written, each says why.
  const web::json::value document = web::json::value::parse("{\"changed\":true}");
  // One write replaces a block that exists and the other adds a new one, so both an update and an
  // insert are seen to fail.
  std::vector<Settings::BlockWrite> blocks(2);
  for (Settings::BlockWrite& write : blocks) {
    write.list_path = sites;
    // Both entries point at the one document above, which has to stay alive until WriteBlocks
    // returns.
    write.document = &document;
  }
  blocks[0].name = u"YQ==";
  blocks[1].name = u"Yg==";
  std::vector<int> results;
  // The return value speaks for the whole group, while results holds one code per block in the
  // order of the input.
  EXPECT_EQ(codes::busy, Settings::GetSettingsExtensions(s)->WriteBlocks(blocks, &results));
  EXPECT_EQ(results, (std::vector<int>{codes::busy, codes::busy}));
  // The value already stored, of the same type, leaves nothing to write and no lock to wait for.
  EXPECT_EQ(codes::success,
            s->SetNumeric(scopes::user, selectors::module_values, names::module_values, names::polling_interval, 1));

  int value = 0;
  EXPECT_EQ(codes::success,
            s->GetNumeric(selectors::module_values, names::module_values, names::polling_interval, &value))
      << "in WAL mode a writer's lock does not stop readers";
  EXPECT_EQ(1, value);

  // Frees the lock. The same write of 2 that failed above now goes through, so a busy result
  // leaves the store's connection usable.
  ASSERT_EQ(SQLITE_OK, holder.execute("ROLLBACK"));
  EXPECT_EQ(codes::success,
            s->SetNumeric(scopes::user, selectors::module_values, names::module_values, names::polling_interval, 2));
  SettingsInterface::BlockRecord block;
  ASSERT_EQ(codes::success, s->GetBlock(sites, u"YQ==", &block));
  // The first block still has its seeded document, and the second, which only the group write
  // tried to add, does not exist.
  EXPECT_EQ(u"{}", block.json_text);
  EXPECT_EQ(codes::not_found, s->GetBlock(sites, u"Yg==", &block));
}

}  // namespace
