#include "engine/os/LockLayout.h"

#include <algorithm>
#include <thread>

namespace engine {

namespace {

using std::chrono::microseconds;
using Clock = std::chrono::steady_clock;

// The waits between tries as sleeps, counted as they are asked for: what a policy's Sleep sees.
bool SleepBetweenTries(const std::function<bool()>& tryLock, int retries, microseconds step,
                       const LockRetryPolicy& policy) {
    microseconds left = step * static_cast<std::int64_t>(std::max(retries, 0));
    // A step of 0 still retries: each retry is a try with no wait before it.
    int zeroStepRetries = step.count() == 0 ? std::max(retries, 0) : 0;
    microseconds wait = std::min(FirstLockWait, step);
    for (;;) {
        if (tryLock()) return true;
        if (left.count() <= 0 && zeroStepRetries-- <= 0) return false;
        const microseconds now = std::min(wait, left);
        left -= now;
        // Another program holds the lock for a while: give up the processor instead of spinning.
        if (policy.Sleep) {
            policy.Sleep(now);
        } else if (now.count() > 0) {
            std::this_thread::sleep_for(now);
        }
        wait = std::min(wait * 2, step);
    }
}

// One wait in the lock call for the whole time, after a first try; a thread that cannot wait so sleeps
// between tries up to the same deadline, counted on the steady clock so that the time the tries take counts
// too and nobody waits longer in all than the sleeps alone would have made them.
bool WaitInTheLockCall(const std::function<bool()>& tryLock, microseconds total, microseconds step,
                       const LockWaiter& waiter) {
    if (tryLock()) return true;
    const Clock::time_point deadline = Clock::now() + total;
    const LockWaitResult waited = waiter(total);
    if (waited == LockWaitResult::Locked) return true;
    // The last try, made at the deadline, as the sleeps end with one.
    if (waited == LockWaitResult::TimedOut) return tryLock();
    microseconds wait = std::min(FirstLockWait, step);
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (now >= deadline) return false;
        std::this_thread::sleep_until(std::min(deadline, now + wait));
        if (tryLock()) return true;
        wait = std::min(wait * 2, step);
    }
}

}  // namespace

bool TryWithRetries(const std::function<bool()>& tryLock, int retries, int waitMs, const LockRetryPolicy& policy,
                    const LockWaiter& waiter) {
    // Kept in 64 bits: 255 retries of 65,535 ms, or 8192 of any step, overflow nothing.
    const microseconds step = std::chrono::milliseconds(std::max(waitMs, 0));
    const microseconds total = step * static_cast<std::int64_t>(std::max(retries, 0));
    if (policy.Sleep || !waiter || total.count() == 0) return SleepBetweenTries(tryLock, retries, step, policy);
    return WaitInTheLockCall(tryLock, total, step, waiter);
}

}  // namespace engine
