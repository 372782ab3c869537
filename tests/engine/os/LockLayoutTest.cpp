#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "engine/os/LockLayout.h"

namespace {

using std::chrono::microseconds;

// The tries and waits of one lock: 'T' a refused try, 'L' the try that locks, and each wait in microseconds
// in brackets.
std::string Trace(int retries, int waitMs, int succeedOnTry) {
    std::string trace;
    int tries = 0;
    engine::LockRetryPolicy policy;
    policy.Sleep = [&](microseconds wait) { trace += "(" + std::to_string(wait.count()) + ")"; };
    const bool locked = engine::TryWithRetries(
        [&] {
            const bool ok = ++tries == succeedOnTry;
            trace += ok ? 'L' : 'T';
            return ok;
        },
        retries, waitMs, policy);
    EXPECT_EQ(locked, trace.back() == 'L');
    return trace;
}

TEST(LockLayoutTest, TheWaitsStartShortAndGrowToTheStepWithinTheWholeWait) {
    struct Case {
        int retries, waitMs, succeedOnTry;
        std::string trace;
    };
    const std::vector<Case> cases = {
        // No retry: one try, no wait.
        {0, 7, 0, "T"},
        {0, 7, 1, "L"},
        // Two steps of 2 ms: 0.25, 0.5, 1, 2 and the 0.25 left; no wait after the last try.
        {2, 2, 0, "T(250)T(500)T(1000)T(2000)T(250)T"},
        {2, 2, 3, "T(250)T(500)L"},
        // A step shorter than the first wait is the wait.
        {0, 0, 0, "T"},
        {3, 0, 0, "T(0)T(0)T(0)T"},
    };
    for (const Case& c : cases) EXPECT_EQ(Trace(c.retries, c.waitMs, c.succeedOnTry), c.trace) << c.retries;
}

// The longest wait is what the settings say, however long the steps: 255 steps of 65,535 ms add up in full,
// none longer than a step.
TEST(LockLayoutTest, TheWaitsAddUpToTheRetriesTimesTheStep) {
    for (const int waitMs : {1, 3, 100, 65535}) {
        microseconds waited{0};
        microseconds longest{0};
        engine::LockRetryPolicy policy;
        policy.Sleep = [&](microseconds wait) {
            waited += wait;
            longest = std::max(longest, wait);
        };
        EXPECT_FALSE(engine::TryWithRetries([] { return false; }, 255, waitMs, policy));
        EXPECT_EQ(waited, 255 * std::chrono::milliseconds(waitMs)) << waitMs;
        EXPECT_EQ(longest, std::chrono::milliseconds(waitMs)) << waitMs;
    }
}

// A lock that can be waited for in the lock call is given the whole wait in one go, and tried once more when
// that ends without it; a thread that cannot wait so sleeps until the same deadline. A policy's own Sleep
// sees every wait as before, and the lock call is never waited in.
TEST(LockLayoutTest, AWaiterHasTheWholeWaitAtOnceUnlessTheSleepIsReplaced) {
    using engine::LockWaitResult;
    struct Case {
        LockWaitResult waited;
        bool sleepReplaced;
        bool locked;
        std::string trace;
    };
    // Two steps of 3 ms: 6,000 microseconds in all.
    const std::vector<Case> cases = {
        {LockWaitResult::Locked, false, true, "T(6000)L"},
        {LockWaitResult::TimedOut, false, false, "T(6000)T"},
        {LockWaitResult::Locked, true, false, "T(250)T(500)T(1000)T(2000)T(2250)T"},
    };
    for (const Case& c : cases) {
        std::string trace;
        engine::LockRetryPolicy policy;
        if (c.sleepReplaced) policy.Sleep = [&](microseconds wait) { trace += "(" + std::to_string(wait.count()) + ")"; };
        const auto waiter = [&](microseconds limit) {
            trace += "(" + std::to_string(limit.count()) + ")";
            if (c.waited == LockWaitResult::Locked) trace += 'L';
            return c.waited;
        };
        const bool locked = engine::TryWithRetries(
            [&] {
                trace += 'T';
                return false;
            },
            2, 3, policy, waiter);
        EXPECT_EQ(locked, c.locked) << c.trace;
        EXPECT_EQ(trace, c.trace);
    }
    // A thread that cannot wait in the lock call looks again and again until the deadline, and not much
    // longer; 50 ms, as two steps of 25 ms.
    int tries = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(engine::TryWithRetries(
        [&] {
            ++tries;
            return false;
        },
        2, 25, engine::LockRetryPolicy{}, [](microseconds) { return LockWaitResult::Unavailable; }));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(50));
    EXPECT_LT(took, std::chrono::milliseconds(800));
    EXPECT_GT(tries, 3);
}

}  // namespace
