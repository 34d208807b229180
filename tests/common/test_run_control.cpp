// The stop tokens of the runs (a child follows its parent's stop at once, and its own reset never
// clears that), the claims that give each unit to one thread, and the joining guard of a run's
// threads.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "run_control.h"

namespace dalmoset {
namespace {

TEST(StopToken, AChildFollowsItsParentAndItsResetKeepsTheParentsStop) {
    StopToken process, run, part;
    run.Follow(process);
    part.Follow(run);
    EXPECT_FALSE(part.Requested());

    // A stop of the child alone is the child's: the parent does not follow it.
    part.Request();
    EXPECT_TRUE(part.Requested());
    EXPECT_FALSE(run.Requested());
    part.Reset();
    EXPECT_FALSE(part.Requested());

    // The parent's stop reaches every descendant at once; a reset of the child (a run starting
    // its next part) does not clear it, and neither does a reset of the middle token.
    process.Request();
    EXPECT_TRUE(run.Requested());
    EXPECT_TRUE(part.Requested());
    part.Reset();
    run.Reset();
    EXPECT_TRUE(part.Requested());
    EXPECT_TRUE(run.Requested());
    // Only the parent's own reset ends it.
    process.Reset();
    EXPECT_FALSE(part.Requested());

    // A token never follows itself: that would be a loop, not a parent.
    StopToken alone;
    alone.Follow(alone);
    EXPECT_FALSE(alone.Requested());
    alone.Request();
    EXPECT_TRUE(alone.Requested());
}

// A run's thread reads its token while a signal (here another thread) stops the process: the
// stop arrives without anybody passing it on, and the reads and the stop are no data race.
TEST(StopToken, TheProcessStopReachesARunningThreadWithoutARelay) {
    StopToken process, run;
    run.Follow(process);
    std::atomic<bool> started{false};
    std::thread worker([&] {
        started = true;
        while (!run.Requested()) {
            run.Reset();  // as a run does when it starts a part
        }
    });
    while (!started) std::this_thread::yield();
    process.Request();
    worker.join();  // would hang if a reset could clear the parent's stop
    EXPECT_TRUE(run.Requested());
}

TEST(UnitClaims, EveryUnitGoesToExactlyOneThread) {
    constexpr size_t kUnits = 2000;
    constexpr int kThreads = 4;
    UnitClaims claims(kUnits);
    std::vector<std::vector<size_t>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (size_t i = 0; i < kUnits; ++i)
                if (claims.TryClaim(i)) got[static_cast<size_t>(t)].push_back(i);
        });
    for (auto& t : threads) t.join();
    std::vector<int> owners(kUnits, 0);
    for (const auto& units : got)
        for (size_t i : units) ++owners[i];
    for (size_t i = 0; i < kUnits; ++i) {
        EXPECT_EQ(owners[i], 1) << i;
        EXPECT_TRUE(claims.Claimed(i));
    }
    // A claimed unit is nobody's to claim again.
    EXPECT_FALSE(claims.TryClaim(0));
}

// The thread that started the run leaves by an exception while the run's threads still work:
// the guard tells them to stop and joins them, instead of destroying joinable threads (which
// ends the process).
TEST(RunThreads, AnExceptionOnTheStartingThreadStopsAndJoinsTheThreads) {
    std::atomic<bool> abandoned{false};
    std::atomic<int> running{0};
    std::atomic<int> ended{0};
    auto leave = [&] {
        RunThreads threads([&] { abandoned = true; });
        for (int i = 0; i < 3; ++i)
            threads.Start([&] {
                ++running;
                while (!abandoned) std::this_thread::yield();
                ++ended;
            });
        while (running < 3) std::this_thread::yield();
        throw std::runtime_error("the report failed");
    };
    EXPECT_THROW(leave(), std::runtime_error);
    EXPECT_TRUE(abandoned);
    EXPECT_EQ(ended.load(), 3);

    // Joined on the normal way out: the guard then asks nobody to stop.
    bool stopAsked = false;
    int done = 0;
    {
        RunThreads threads([&] { stopAsked = true; });
        threads.Start([&] { done = 1; });
        threads.Join();
    }
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(stopAsked);
}

}  // namespace
}  // namespace dalmoset
