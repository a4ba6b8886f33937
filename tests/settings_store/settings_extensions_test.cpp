// The SQLite store's extensions: blocks written together with a savepoint each, a reader that
// does not wait for the store's writer, and the wait for the file to hold the writes.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "platform/settings_store/settings_store.h"
#include "platform/settings_store/store_implementation.h"
#include "src/outside/settings_extensions.h"
#include "src/util/text_conversions.h"
#include "tests/settings_store/store_contents.h"
#include "tests/settings_store/store_test_support.h"

namespace {

namespace codes = hlv::settings_store::codes;
namespace names = Settings::names;
using Settings::BlockWrite;
using Settings::SettingsInterface;
using ZRNConfigManager::to_utf8;
using ZRNConfigManager::wide_string;

// Writes groups of blocks through the extensions and checks the outcome by three routes: the store
// itself, the extensions' own reader, and a bare copy of the database file. Failures are produced
// inside SQLite by triggers, so the store meets them as real statement errors. All the blocks go
// into this one list, and each BlockWrite only points at its document, which must therefore
// outlive the WriteBlocks call.
const wide_string sites = names::store_block_list;

class SettingsExtensions : public store_test::emptied_store {
 protected:
  // The base class is constructed first, so its store pointer is already set when this initialiser
  // runs.
  Settings::SettingsExtensions* extensions = Settings::GetSettingsExtensions(s);

  // The block as the store holds it: "document | signature", or "none".
  std::string held(const wide_string& name) {
    SettingsInterface::BlockRecord block;
    // Any failure code reads as "none", not just a missing block.
    if (s->GetBlock(sites, name, &block) != codes::success) return "none";
    return to_utf8(block.json_text) + " | " + (block.has_signature ? to_utf8(block.signature) : "unsigned");
  }
};

// While it lasts, the file refuses every write of the named block.
class refusal {
 public:
  // The triggers are created over a second connection but belong to the file's schema, so the
  // store's own connection runs into them too.
  explicit refusal(const std::string& name) : raw_(store_test::store_file()) {
    // Both kinds of statement are covered, so the refusal holds whether the block is new or
    // already there. ABORT undoes the failing statement but leaves the transaction open, so the
    // other blocks of the group can still be committed. The name is pasted into the SQL and must
    // not contain a single quote.
    for (const char* change : {"INSERT", "UPDATE"})
      EXPECT_EQ(0, raw_.execute(std::string("CREATE TRIGGER refuse_") + change + " BEFORE " + change +
                                " ON blocks WHEN NEW.name = '" + name + "' BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
  }
  // The triggers would outlast this connection, so without the drop later tests on the same file
  // would still be refused.
  ~refusal() { raw_.execute("DROP TRIGGER refuse_INSERT; DROP TRIGGER refuse_UPDATE;"); }

 private:
  store_test::raw_connection raw_;
};

// A null signature means the block is written unsigned. The document is kept by address, not
// copied.
BlockWrite block(const wide_string& name, const web::json::value& document, const wide_string* signature) {
  BlockWrite write;
  write.list_path = sites;
  write.name = name;
  write.document = &document;
  write.has_signature = signature != nullptr;
  if (signature != nullptr) write.signature = *signature;
  return write;
}

TEST_F(SettingsExtensions, TheStoreOffersThem) { ASSERT_NE(extensions, nullptr); }

TEST_F(SettingsExtensions, BlocksAreWrittenWithTheirSignaturesAndARefusedOneAloneKeepsWhatItHeld) {
  // Both b and c start out signed, so the test can tell a block left untouched (b) from one
  // replaced without a signature (c).
  ASSERT_EQ(codes::success, s->AddBlockToList(3, 0, sites, u"b", Settings::replace_block, u"{\"old\":true}"));
  ASSERT_EQ(codes::success, s->SetSignature(3, u"b", u"old signature"));
  ASSERT_EQ(codes::success, s->AddBlockToList(3, 0, sites, u"c", Settings::replace_block, u"{\"old\":true}"));
  ASSERT_EQ(codes::success, s->SetSignature(3, u"c", u"old signature"));
  // The store refuses b's block, as a full disk or a failing device would.
  const refusal refused("b");
  const web::json::value document = web::json::value::parse(R"({"tessary":{"useForAppConfig":true},"n":[1,2]})");
  const wide_string signature = u"new signature";
  std::vector<int> results;
  // One block for each outcome: a is new, b is refused by the trigger, c replaces a signed block
  // without a signature, and d\e has a backslash, the path separator, in its name.
  EXPECT_EQ(codes::success, extensions->WriteBlocks({block(u"a", document, &signature), block(u"b", document, &signature),
                                                     block(u"c", document, nullptr), block(u"d\\e", document, &signature)},
                                                    &results));
  // The call as a whole succeeds although two blocks failed; the codes for the single blocks come
  // back in the order they were passed.
  EXPECT_EQ(results, (std::vector<int>{codes::success, codes::storage_failure, codes::success, codes::bad_argument}));
  EXPECT_EQ(held(u"a"), document.serialize() + " | new signature");
  EXPECT_EQ(held(u"b"), "{\"old\":true} | old signature");
  EXPECT_EQ(held(u"c"), document.serialize() + " | unsigned") << "a replaced block loses the old document's signature";
  bool claims = false;
  // A block written from a parsed document must also answer path lookups, just as one added as
  // text does.
  EXPECT_EQ(codes::success, s->GetBoolean(0, sites + u"\\a\\tessary\\", names::claim_flag, &claims, 1));
  EXPECT_TRUE(claims);
}

TEST_F(SettingsExtensions, TheReaderDoesNotWaitForTheStoresWriter) {
  const web::json::value document = web::json::value::parse(R"({"n":1})");
  std::vector<int> results;
  ASSERT_EQ(codes::success, extensions->WriteBlocks({block(u"a", document, nullptr)}, &results));
  // The store's own lock held, as a writer holds it: a read through the store would wait.
  std::lock_guard<std::mutex> writer(SettingsInterface::implementation::of(*s).lock);
  // Launched on its own thread at once; a deferred task would not start until get, and the timed
  // wait below would never report it ready.
  auto read = std::async(std::launch::async, [&] {
    SettingsInterface::BlockRecord found;
    const int code = extensions->ReadBlock(sites, u"a", &found);
    return code == codes::success ? to_utf8(found.json_text) : "code " + std::to_string(code);
  });
  ASSERT_EQ(read.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the read waited for the writer";
  EXPECT_EQ(read.get(), "{\"n\":1}");
  SettingsInterface::BlockRecord missing;
  // Called on the very thread that holds the lock, so the reader may not take that mutex even for
  // a block that is missing.
  EXPECT_EQ(extensions->ReadBlock(sites, u"z", &missing), codes::not_found);
}

TEST_F(SettingsExtensions, AfterFinishFoldingACopyOfTheFileAloneHoldsEveryWrite) {
  const hlv::testing::temporary_folder copies("hlv-settings-copy");
  const web::json::value document = web::json::value::parse(R"({"n":2})");
  // Repeated so that folding is also checked on a file already folded and copied: each round adds
  // a block, r0 to r2, and overwrites the same numeric value.
  for (int round = 0; round < 3; ++round) {
    std::vector<int> results;
    ASSERT_EQ(codes::success, extensions->WriteBlocks({block(u"r" + ZRNConfigManager::to_wide(std::to_string(round)),
                                                             document, nullptr)},
                                                      &results));
    ASSERT_EQ(codes::success, s->SetNumeric(4, 2, names::module_values, names::polling_interval, round));
    // Has to come between the writes and the copy: a write still in the log beside the file would
    // be absent from a copy of the file alone.
    ASSERT_EQ(codes::success, extensions->FinishFolding());
    // Once, right after: no second look.
    const std::string copy = copies.file("copy.db");
    // Each round reuses the name copy.db, and copy_file would fail on the existing file without
    // this option.
    std::filesystem::copy_file(store_test::store_file(), copy, std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(store_test::store_contents(copy), store_test::store_contents(store_test::store_file())) << round;
  }
}

}  // namespace
