// The SQLite settings store under several threads, several processes, a killed writer and
// a lock held beyond the busy timeout.
#include <gtest/gtest.h>

#include <cpprest/json.h>

#include <set>
#include <thread>

#include "platform/settings_store/settings_store.h"
#include "src/util/text_conversions.h"
#include "tests/settings_store/store_test_support.h"

namespace {

namespace codes = hlv::settings_store::codes;
namespace names = Settings::names;
namespace scopes = Settings::scopes;
namespace selectors = Settings::selectors;
using Settings::SettingsInterface;
using ZRNConfigManager::to_wide;
using ZRNConfigManager::wide_string;

// Puts several writers on one database file at the same time and then checks the stored rows for
// losses and half-finished work. Two tests count: every writer uses its own name prefix, and a
// shared check later looks for each number under each prefix. Two others kill a helper process in
// the middle of its work and require that the store shows a state from before or after a
// transaction, not a mixture. The helpers work on the fixture's file, so all of them must have
// ended before the final checks run.
const wide_string sites = names::store_block_list;

using StoreConcurrency = store_test::emptied_store;

// Prefix and number form the key: "own_" and 7 give own_7. The prefixes keep the writers' keys
// apart, so a missing row is a lost write and not one overwritten by another writer.
wide_string numbered(const std::string& prefix, int i) { return to_wide(prefix + std::to_string(i)); }

// Every value and block the writers made, each with its own number.
void expect_written(SettingsInterface* s, const std::vector<std::string>& prefixes, int count) {
  int blocks = 0;
  ASSERT_EQ(codes::success, s->GetSubPathCount(selectors::blocks, sites, &blocks));
  // The exact total catches extra blocks as well as lost ones: six threads with 40 each give 240,
  // and three writers with 150 each give 450.
  EXPECT_EQ(static_cast<int>(prefixes.size()) * count, blocks);
  for (const auto& prefix : prefixes)
    for (int i = 0; i < count; ++i) {
      // The numbers start at 0, so -1 cannot pass for a stored value.
      int value = -1;
      ASSERT_EQ(codes::success,
                s->GetNumeric(selectors::module_values, names::module_values, numbered(prefix, i), &value))
          << prefix << i;
      EXPECT_EQ(i, value);
    }
}

// All six threads call the same store object, so this exercises its own locking as well as
// SQLite's.
TEST_F(StoreConcurrency, ThreadsWritingAndReadingAtOnceLoseNothing) {
  const int count = 40;
  std::vector<std::string> prefixes;
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    prefixes.push_back("thread" + std::to_string(t) + "_");
    // The prefix is copied into the lambda because the vector may move its strings when the next
    // one is added, while this thread is already running.
    threads.emplace_back([this, prefix = prefixes.back()] {
      for (int i = 0; i < count; ++i) {
        EXPECT_EQ(codes::success,
                  s->SetNumeric(scopes::user, selectors::module_values, names::module_values, numbered(prefix, i), i));
        EXPECT_EQ(codes::success, s->AddBlockToList(selectors::managed, scopes::block_list, sites, numbered(prefix, i),
                                                    1, u"{\"tessary\":{\"useForAppConfig\":true}}"));
        // Each thread reads back the block it has just written while the others keep writing, so a
        // finished write must be visible at once.
        bool claims = false;
        EXPECT_EQ(codes::success, s->GetBoolean(selectors::blocks, sites + u"\\" + numbered(prefix, i) + u"\\tessary\\",
                                                names::claim_flag, &claims, Settings::block_document));
        EXPECT_TRUE(claims);
      }
    });
  }
  // The threads have to end before the count, and a thread object destroyed without a join would
  // terminate the process.
  for (auto& thread : threads) thread.join();
  expect_written(s, prefixes, count);
}

TEST_F(StoreConcurrency, ProcessesWritingAtOnceLoseNoWrite) {
  const int count = 150;
  {
    // Both helpers are started before the loop below, so three processes compete for the write
    // lock. A writer that finds it taken has to wait, as every write here must succeed.
    store_test::helper_process first(store_test::store_file(), {"write", "first_", std::to_string(count)});
    store_test::helper_process second(store_test::store_file(), {"write", "second_", std::to_string(count)});
    for (int i = 0; i < count; ++i) {
      ASSERT_EQ(codes::success,
                s->SetNumeric(scopes::user, selectors::module_values, names::module_values, numbered("own_", i), i));
      ASSERT_EQ(codes::success,
                s->AddBlockToList(selectors::managed, scopes::block_list, sites, numbered("own_", i), 1, u"{}"));
    }
    int first_status = first.wait_for_exit();
    int second_status = second.wait_for_exit();
    // The exit status is only meaningful for a process that ended normally, so that is checked
    // first. A helper that crashed or reported failure would otherwise show up only as missing
    // rows.
    ASSERT_TRUE(WIFEXITED(first_status) && WEXITSTATUS(first_status) == 0);
    ASSERT_TRUE(WIFEXITED(second_status) && WEXITSTATUS(second_status) == 0);
  }
  expect_written(s, {"first_", "second_", "own_"}, count);
}

// The seeded number and block are the state that has to survive. The helper is stopped by a kill,
// so it gets no chance to roll back by itself, and recovery is left to SQLite.
TEST_F(StoreConcurrency, AWriterKilledInsideItsTransactionLeavesThePreviousValues) {
  const wide_string document = u"{\"tessary\":{\"useForAppConfig\":true}}";
  ASSERT_EQ(codes::success, s->SetNumeric(scopes::user, selectors::module_values, names::module_values,
                                          names::polling_interval, 86400000));
  ASSERT_EQ(codes::success, s->AddBlockToList(selectors::managed, scopes::block_list, sites, u"YQ==",
                                              Settings::replace_block, document));
  {
    store_test::helper_process writer(store_test::store_file(), {"hold", store_test::store_file()});
    // Waits until the helper reports that it is in position; killing it earlier could hit it
    // before it had begun.
    ASSERT_EQ("ready", writer.read_line());
    int value = 0;
    EXPECT_EQ(codes::success,
              s->GetNumeric(selectors::module_values, names::module_values, names::polling_interval, &value))
        << "readers do not wait for a writer";
    EXPECT_EQ(86400000, value);
    writer.kill_now();
    int status = writer.wait_for_exit();
    // Confirms that the kill ended the helper, and not a normal exit that would have let it finish
    // or clean up.
    ASSERT_TRUE(WIFSIGNALED(status));
  }
  int value = 0;
  EXPECT_EQ(codes::success,
            s->GetNumeric(selectors::module_values, names::module_values, names::polling_interval, &value));
  EXPECT_EQ(86400000, value);
  SettingsInterface::BlockRecord block;
  ASSERT_EQ(codes::success, s->GetBlock(sites, u"YQ==", &block));
  EXPECT_EQ(document, block.json_text);
  // A write needs the lock the helper held, so its success shows more than the reads above, which
  // would work even with the lock still taken.
  EXPECT_EQ(codes::success, s->SetNumeric(scopes::user, selectors::module_values, names::module_values,
                                          names::polling_interval, 21600000))
      << "the dead writer's lock went with it";
}

// The helper rewrites the same set of blocks round after round, each document and signature
// carrying the round's number. That makes a torn write visible as two different numbers.
TEST_F(StoreConcurrency, AWriterKilledWhileWritingBlocksTogetherLeavesEveryBlockOfOneRoundWithItsSignature) {
  constexpr int blocks = 200;
  int killed_in = 0;
  {
    store_test::helper_process writer(store_test::store_file(), {"groups", std::to_string(blocks)});
    // Killed as it starts its third round, so inside a transaction or at its commit.
    for (std::string line; killed_in < 2; killed_in = std::stoi(line.substr(6))) {
      line = writer.read_line();
      ASSERT_EQ(line.rfind("round ", 0), 0u) << line;
    }
    writer.kill_now();
    ASSERT_TRUE(WIFSIGNALED(writer.wait_for_exit()));
  }
  std::vector<SettingsInterface::BlockRecord> records;
  ASSERT_EQ(codes::success, s->ListBlocks(&records));
  // Later rounds replace blocks and do not add any, so the count stays at 200 whichever round was
  // the last to be stored.
  ASSERT_EQ(records.size(), static_cast<std::size_t>(blocks));
  std::set<int> rounds;
  for (const SettingsInterface::BlockRecord& record : records) {
    const int round = web::json::value::parse(ZRNConfigManager::to_utf8(record.json_text)).at("round").as_integer();
    ASSERT_TRUE(record.has_signature) << ZRNConfigManager::to_utf8(record.name);
    // Document and signature have to name the same round, which fails if the two were committed
    // separately.
    EXPECT_EQ(ZRNConfigManager::to_utf8(record.signature), "round " + std::to_string(round))
        << "a document with another's signature";
    rounds.insert(round);
  }
  ASSERT_EQ(rounds.size(), 1u) << "blocks of two rounds: a round was written in part";
  // With the kill at round 2, the store holds round 1 if that transaction was undone, or round 2
  // if its commit had already gone through. An older round would mean that a finished one was
  // lost.
  EXPECT_TRUE(*rounds.begin() == killed_in - 1 || *rounds.begin() == killed_in) << *rounds.begin();
}

}  // namespace
