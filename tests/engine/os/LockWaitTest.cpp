#include "engine/os/LockWait.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/os/PosixFile.h"
#include "tests/engine/support/HolderProcess.h"
#include "tests/engine/support/TempDirectory.h"

namespace {

using engine::LockBytesWithin;
using engine::LockWaitResult;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// How late a wait may end on a loaded machine with two cores and the sanitizers on, and still count as
// ending at its time; a wait that ran to another deadline or never ended misses it by far more.
constexpr milliseconds Slack{750};

constexpr std::int64_t Byte = 0x7FFFFFFF;

// A file of the test's directory with two descriptors of its own, so that a lock one holds refuses the
// other's as another program's would.
class LockWaitTest : public ::testing::Test {
protected:
    LockWaitTest() {
        std::ofstream("wait.DAT") << "x";
        holder_ = open("wait.DAT", O_RDWR | O_CLOEXEC);
        waiter_ = open("wait.DAT", O_RDWR | O_CLOEXEC);
    }
    ~LockWaitTest() override {
        close(holder_);
        close(waiter_);
    }

    // Whether any descriptor but a third one holds a lock on the byte.
    static bool Held(std::int64_t offset) {
        const int probe = open("wait.DAT", O_RDWR | O_CLOEXEC);
        const int held = engine::BytesLockedElsewhere(probe, offset, 1);
        close(probe);
        return held == 1;
    }

    enginetest::TempDirectory directory_;
    int holder_ = -1;
    int waiter_ = -1;
};

TEST_F(LockWaitTest, AWaitForALockHeldElsewhereGivesUpAtItsTimeNotMuchLater) {
    ASSERT_EQ(engine::LockBytes(holder_, Byte, 1, true), 0);
    for (const milliseconds limit : {milliseconds(1), milliseconds(40), milliseconds(300)}) {
        const Clock::time_point start = Clock::now();
        EXPECT_EQ(LockBytesWithin(waiter_, Byte, 1, true, limit), LockWaitResult::TimedOut) << limit.count();
        const Clock::duration took = Clock::now() - start;
        EXPECT_GE(took, limit);
        EXPECT_LT(took, limit + Slack);
    }
    // A free lock is had at once, a read lock beside another's read lock too.
    EXPECT_EQ(engine::UnlockBytes(holder_, Byte, 1), 0);
    EXPECT_EQ(LockBytesWithin(waiter_, Byte, 1, true, milliseconds(1)), LockWaitResult::Locked);
    EXPECT_TRUE(Held(Byte));
    EXPECT_EQ(engine::UnlockBytes(waiter_, Byte, 1), 0);
    ASSERT_EQ(engine::LockBytes(holder_, Byte, 1, false), 0);
    EXPECT_EQ(LockBytesWithin(waiter_, Byte - 1, 2, false, milliseconds(1)), LockWaitResult::Locked);
}

// Waits of a few microseconds end before the lock call has blocked, or while it starts to: the timer's
// first signal is spent then, and the next one ends the wait. Were there no next one, a wait would block until
// the lock is given back: the test gives it back after far longer than the waits take, and such a wait
// would answer Locked.
TEST_F(LockWaitTest, AWakeUpThatLandsBeforeTheCallBlocksIsFollowedByAnother) {
    ASSERT_EQ(engine::LockBytes(holder_, Byte, 1, true), 0);
    constexpr int Waits = 300;
    std::vector<LockWaitResult> results;
    std::atomic<bool> done{false};
    std::thread waiter([&] {
        for (int i = 0; i < Waits; ++i) {
            results.push_back(LockBytesWithin(waiter_, Byte, 1, true, std::chrono::microseconds(1 + i % 40)));
        }
        done = true;
    });
    const Clock::time_point start = Clock::now();
    while (!done && Clock::now() - start < std::chrono::seconds(20)) std::this_thread::sleep_for(milliseconds(10));
    EXPECT_TRUE(done);
    EXPECT_EQ(engine::UnlockBytes(holder_, Byte, 1), 0);
    waiter.join();
    EXPECT_EQ(results, std::vector<LockWaitResult>(Waits, LockWaitResult::TimedOut));
}

// Other signals that cut the lock call short leave the wait going: it ends when the lock is granted.
TEST_F(LockWaitTest, AWaiterInterruptedByOtherSignalsStillGetsTheLockWhenItIsGivenBack) {
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGUSR2, &action, &previous), 0);
    ASSERT_EQ(engine::LockBytes(holder_, Byte, 1, true), 0);
    std::atomic<bool> started{false};
    LockWaitResult result = LockWaitResult::Unavailable;
    std::thread waiter([&] {
        started = true;
        result = LockBytesWithin(waiter_, Byte, 1, true, milliseconds(20000));
    });
    while (!started) std::this_thread::yield();
    for (int i = 0; i < 50; ++i) {
        pthread_kill(waiter.native_handle(), SIGUSR2);
        std::this_thread::sleep_for(milliseconds(2));
    }
    const Clock::time_point released = Clock::now();
    ASSERT_EQ(engine::UnlockBytes(holder_, Byte, 1), 0);
    waiter.join();
    EXPECT_LT(Clock::now() - released, Slack);
    EXPECT_EQ(result, LockWaitResult::Locked);
    EXPECT_TRUE(Held(Byte));
    sigaction(SIGUSR2, &previous, nullptr);
}

// The number of POSIX timers the process has, where the system shows them; -1 where it does not.
int ProcessTimers() {
    std::ifstream timers("/proc/self/timers");
    if (!timers) return -1;
    int count = 0;
    for (std::string line; std::getline(timers, line);) {
        if (line.rfind("ID:", 0) == 0) ++count;
    }
    return count;
}

// Each thread's timer wakes that thread alone: a short wait ends at its time while a long one beside it
// waits on until its lock is given back. The timers go with their threads.
TEST_F(LockWaitTest, TwoThreadsWaitEachWithItsOwnTimer) {
    const int otherWaiter = open("wait.DAT", O_RDWR | O_CLOEXEC);
    ASSERT_EQ(engine::LockBytes(holder_, Byte, 1, true), 0);
    ASSERT_EQ(engine::LockBytes(holder_, Byte - 1, 1, true), 0);
    const int timersBefore = ProcessTimers();
    LockWaitResult longResult = LockWaitResult::Unavailable;
    LockWaitResult shortResult = LockWaitResult::Unavailable;
    Clock::duration shortTook{};
    std::thread longWait([&] { longResult = LockBytesWithin(waiter_, Byte, 1, true, milliseconds(20000)); });
    std::thread shortWait([&] {
        // Several short waits, so that the long one sees many of this thread's signals if they reached it.
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < 10; ++i) shortResult = LockBytesWithin(otherWaiter, Byte - 1, 1, true, milliseconds(30));
        shortTook = Clock::now() - start;
    });
    shortWait.join();
    EXPECT_EQ(shortResult, LockWaitResult::TimedOut);
    EXPECT_GE(shortTook, milliseconds(300));
    EXPECT_LT(shortTook, milliseconds(300) + Slack);
    const Clock::time_point released = Clock::now();
    ASSERT_EQ(engine::UnlockBytes(holder_, Byte, 1), 0);
    longWait.join();
    EXPECT_LT(Clock::now() - released, Slack);
    EXPECT_EQ(longResult, LockWaitResult::Locked);
    if (timersBefore >= 0) {
        EXPECT_EQ(ProcessTimers(), timersBefore);
    }
    close(otherWaiter);
}

TEST_F(LockWaitTest, AThreadThatBlocksTheWakeUpSignalIsToldToSleepInstead) {
    ASSERT_EQ(engine::LockBytes(holder_, Byte, 1, true), 0);
    LockWaitResult result = LockWaitResult::Locked;
    std::thread blocked([&] {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        result = LockBytesWithin(waiter_, Byte, 1, true, milliseconds(20000));
    });
    blocked.join();
    EXPECT_EQ(result, LockWaitResult::Unavailable);
}

// Another program gives the lock back while this one waits: the wait ends then, not at its time.
TEST_F(LockWaitTest, ALockAnotherProgramGivesBackIsHadAtOnce) {
    enginetest::HolderProcess holder("wait.DAT", "shared", "write");
    ASSERT_TRUE(holder.Ready()) << holder.Greeting();
    ASSERT_TRUE(holder.Lock(Byte, 1));
    Clock::time_point locked{};
    LockWaitResult result = LockWaitResult::Unavailable;
    std::thread waiter([&] {
        result = LockBytesWithin(waiter_, Byte, 1, true, milliseconds(20000));
        locked = Clock::now();
    });
    std::this_thread::sleep_for(milliseconds(300));
    ASSERT_TRUE(holder.Unlock(Byte, 1));
    const Clock::time_point released = Clock::now();
    waiter.join();
    EXPECT_EQ(result, LockWaitResult::Locked);
    EXPECT_LT(locked - released, Slack);
    EXPECT_FALSE(holder.Lock(Byte, 1));
}

}  // namespace
