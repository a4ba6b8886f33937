/*
 * Checks the polling processor's life cycle, its queue and its handling of ticks, then the steady
 * tick source alone. A fired tick passes from the timer to the worker's queue, and the worker asks
 * the manager whether a synchronisation is due and runs it if so. Tests follow that path by
 * waiting for the timer's n-th wait, for an ask or for a synchronisation. Counts that must be
 * exact are mostly read after stop, when no worker can change them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "tests/polling/controlled_processor.h"
#include "tests/support/thread_count.h"

namespace ZRNConfigManager::testing {
namespace {

using hlv::testing::threads_of_this_process;
using hlv::testing::threads_settled_at;

// The manager is declared first and so destroyed last: a processor still running when a test ends
// is stopped by its destructor while the manager it points to is alive.
class PollingProcessorTest : public ::testing::Test {
 protected:
  recording_manager manager;
  controlled_processor processor{&manager, "test processor"};
};

TEST_F(PollingProcessorTest, StopWithoutWorkerReturnsFalseAndStopAfterStopToo) {
  EXPECT_FALSE(processor.stop());
  EXPECT_FALSE(processor.stop());
  processor.start();
  EXPECT_TRUE(processor.stop());
  EXPECT_FALSE(processor.stop());
  EXPECT_FALSE(processor.running());
}

TEST_F(PollingProcessorTest, SecondStartKeepsTheOneWorkerAndTimer) {
  EXPECT_TRUE(processor.start());
  const std::thread::id worker = processor.get_thread_id();
  EXPECT_TRUE(processor.start());
  EXPECT_EQ(processor.get_thread_id(), worker);
  EXPECT_NE(worker, PollingProcessor::get_current_thread_id());
  processor.ticks().fire();
  manager.await_asks(1);
  processor.ticks().await_waits(2);
  processor.stop();
  EXPECT_EQ(processor.ticks().timer_threads(), 1u);
  EXPECT_EQ(manager.ask_count(), 1);
}

TEST_F(PollingProcessorTest, StoppedProcessorReportsTheCallersThread) {
  EXPECT_EQ(processor.get_thread_id(), std::this_thread::get_id());
  processor.start();
  processor.stop();
  EXPECT_EQ(processor.get_thread_id(), std::this_thread::get_id());
}

TEST_F(PollingProcessorTest, TickSynchronisesOnTheWorkerWhenDue) {
  manager.set_due(true, false);
  processor.start();
  const std::thread::id worker = processor.get_thread_id();
  processor.ticks().fire();
  manager.await_syncs(1);
  processor.stop();
  ASSERT_EQ(manager.threads_of_syncs().size(), 1u);
  EXPECT_EQ(manager.threads_of_syncs()[0], worker);
}

TEST_F(PollingProcessorTest, TicksThatFindNothingDueNeverSynchronise) {
  // A polling interval of 0 makes every tick decide "off".
  processor.start();
  processor.ticks().fire(3);
  manager.await_asks(3);
  processor.stop();
  EXPECT_EQ(manager.sync_count(), 0);
}

TEST_F(PollingProcessorTest, TickWithoutManagerDoesNothing) {
  controlled_processor orphan(nullptr, "no manager");
  orphan.start();
  orphan.ticks().fire();
  // No manager can record an ask here, so the second wait is the signal; it shows that the tick
  // was queued, not that the worker has handled it.
  orphan.ticks().await_waits(2);
  EXPECT_TRUE(orphan.stop());
}

// Each row queues four ticks, with the first held inside its synchronisation. If that one clears
// due, the other three ask and find nothing: 4 asks, 1 synchronisation. If due stays set, each ask
// leads to a synchronisation: 4 and 4.
TEST_F(PollingProcessorTest, TicksQueuedDuringALongSyncEachAskOnceAfterwards) {
  struct row {
    bool due_after_sync;  // false: the sync recorded a last-sync time
    int expected_syncs;
  } rows[] = {{false, 1}, {true, 4}};
  for (const row& r : rows) {
    recording_manager slow;
    controlled_processor p(&slow, "slow");
    slow.set_due(true, r.due_after_sync);
    slow.hold_syncs(true);
    p.start();
    p.ticks().fire();
    slow.await_syncs(1);
    p.ticks().fire(3);
    p.ticks().await_waits(5);  // four ticks queued in all: one in hand, three waiting
    EXPECT_EQ(slow.ask_count(), 1);
    slow.hold_syncs(false);
    // Both waits are needed before stop, which discards queued ticks; the fourth ask comes before
    // the fourth synchronisation is counted.
    slow.await_asks(4);
    slow.await_syncs(r.expected_syncs);
    p.stop();
    EXPECT_EQ(slow.ask_count(), 4) << "due after sync " << r.due_after_sync;
    EXPECT_EQ(slow.sync_count(), r.expected_syncs) << "due after sync " << r.due_after_sync;
  }
}

TEST_F(PollingProcessorTest, StopWaitsForTheSyncInHandAndDiscardsWhatIsQueued) {
  manager.set_due(true, true);
  manager.hold_syncs(true);
  processor.start();
  processor.ticks().fire();
  manager.await_syncs(1);
  processor.ticks().fire(2);
  // Three ticks were fired, so a fourth wait means that all of them have left the timer and are
  // queued or in hand.
  processor.ticks().await_waits(4);
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    EXPECT_TRUE(processor.stop());
    stopped = true;
  });
  processor.ticks().await_cancelled();  // stop cancels the timer once its message is queued
  // The held synchronisation keeps stop from returning, so this does not depend on which thread
  // runs first.
  EXPECT_FALSE(stopped);
  manager.hold_syncs(false);
  stopper.join();
  // The two ticks queued behind the sync were discarded, although a sync was still due.
  EXPECT_EQ(manager.ask_count(), 1);
  EXPECT_EQ(manager.sync_count(), 1);
}

TEST_F(PollingProcessorTest, UserMessagesAreKeptOnlyWhileRunning) {
  UserData before{"before start"};
  processor.post_msg(&before);  // not taken: a stack object freed by the worker would crash
  processor.start();
  processor.post_msg(new UserData{"first"});
  processor.post_msg(new UserData{"second"});
  // A null message leaves the last one in place, as the check for "second" shows.
  processor.post_msg(nullptr);
  processor.ticks().fire();
  manager.await_asks(1);  // the queue is first in, first out
  ASSERT_NE(processor.recorded_message(), nullptr);
  EXPECT_EQ(*processor.recorded_message(), "second");
  processor.stop();
  UserData after{"after stop"};
  processor.post_msg(&after);
  EXPECT_EQ(after.message, "after stop");
}

TEST_F(PollingProcessorTest, AFailedSyncLeavesTheWorkerRunning) {
  manager.set_due(true, true);
  manager.make_syncs_throw();
  processor.start();
  processor.ticks().fire(2);
  // The second synchronisation can only run if the worker outlived the exception from the first;
  // due stays set because the manager updates it before throwing.
  manager.await_syncs(2);
  EXPECT_TRUE(processor.stop());
}

TEST_F(PollingProcessorTest, RestartGivesNewThreadsThatTickAgain) {
  processor.start();
  processor.stop();
  processor.start();
  EXPECT_TRUE(processor.running());
  EXPECT_NE(processor.get_thread_id(), std::this_thread::get_id());
  // The first stop cancelled the tick source, and a cancelled source ends every wait at once, so a
  // tick that arrives here shows that start re-armed it.
  processor.ticks().fire();
  manager.await_asks(1);
  EXPECT_TRUE(processor.stop());
}

TEST_F(PollingProcessorTest, EqualityComparesNameTextWorkerAndExitState) {
  // A separate buffer with the same characters, so equality has to come from the text and not from
  // the pointer.
  std::string same_text = "test processor";
  controlled_processor twin(&manager, same_text.c_str());
  controlled_processor other(&manager, "another");
  EXPECT_TRUE(processor == twin);
  EXPECT_FALSE(processor == other);
  processor.start();
  EXPECT_FALSE(processor == twin);
  EXPECT_TRUE(processor == processor);
  processor.stop();
  // Stopped again, but its exit flag is now set while the twin's never was.
  EXPECT_FALSE(processor == twin);
}

TEST_F(PollingProcessorTest, CopyIsStoppedAndCannotStopTheOriginal) {
  processor.start();
  PollingProcessor copy(processor);
  EXPECT_FALSE(copy == processor);
  EXPECT_EQ(copy.get_thread_id(), std::this_thread::get_id());
  EXPECT_FALSE(copy.stop());
  EXPECT_TRUE(processor.running());
  processor.ticks().fire();
  manager.await_asks(1);
  EXPECT_TRUE(processor.stop());
}

// The standard one-minute timer: stopping must not wait out the minute, and nothing of the
// processor may outlive stop or the destructor. A hang shows as the test's timeout.
TEST(PollingProcessorTimer, StopRightAfterStartReturnsAtOnceAndLeavesNoThread) {
  recording_manager manager;
  const int threads_before = threads_of_this_process();
  {
    PollingProcessor processor(&manager, "Shared ZRN Thread");
    for (int round = 0; round < 3; ++round) {
      processor.start();
      EXPECT_TRUE(processor.stop());
      EXPECT_EQ(threads_settled_at(threads_before), threads_before);
    }
    // Left running on purpose, so that the destructor has a live worker and timer to end.
    processor.start();
  }  // the destructor stops the running processor
  EXPECT_EQ(threads_settled_at(threads_before), threads_before);
  EXPECT_EQ(manager.ask_count(), 0);
}

TEST(SteadyTickSource, TicksAtItsSpacingAndCancelEndsAWaitAtOnce) {
  steady_tick_source quick(std::chrono::milliseconds(1));
  EXPECT_TRUE(quick.wait_for_tick());
  EXPECT_TRUE(quick.wait_for_tick());

  steady_tick_source hourly(std::chrono::hours(1));
  // Starts as true, so the false checked below can only come from the wait.
  bool ticked = true;
  std::thread waiter([&] { ticked = hourly.wait_for_tick(); });
  // May run before the waiter has begun to wait; the cancellation persists, so the wait ends
  // either way.
  hourly.cancel();
  waiter.join();
  EXPECT_FALSE(ticked);
  EXPECT_FALSE(hourly.wait_for_tick());  // stays cancelled until re-armed
  steady_tick_source rearmed(std::chrono::milliseconds(1));
  rearmed.cancel();
  rearmed.rearm();
  EXPECT_TRUE(rearmed.wait_for_tick());
}

}  // namespace
}  // namespace ZRNConfigManager::testing
