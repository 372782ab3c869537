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

// The waits between tries spent in the lock call, up to a deadline on the steady clock: the time the tries
// themselves take counts too, so nobody waits longer in all than the sleeps would have made them.
bool WaitBetweenTries(const std::function<bool()>& tryLock, microseconds total, microseconds step,
                      const LockWaiter& waiter) {
    if (tryLock()) return true;
    const Clock::time_point deadline = Clock::now() + total;
    microseconds wait = std::min(FirstLockWait, step);
    bool inLockCall = true;
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (now >= deadline) return false;
        const microseconds left = std::chrono::ceil<microseconds>(deadline - now);
        const microseconds span = inLockCall && waiter.whole ? left : std::min(wait, left);
        if (inLockCall) {
            const LockWaitResult waited = waiter.wait(span);
            if (waited == LockWaitResult::Locked) return true;
            if (waited == LockWaitResult::Unavailable) {
                inLockCall = false;
                std::this_thread::sleep_until(now + span);
            }
        } else {
            std::this_thread::sleep_until(now + span);
        }
        wait = std::min(wait * 2, step);
        if (tryLock()) return true;
    }
}

}  // namespace

bool TryWithRetries(const std::function<bool()>& tryLock, int retries, int waitMs, const LockRetryPolicy& policy,
                    const LockWaiter& waiter) {
    // Kept in 64 bits: 255 retries of 65,535 ms, or 8192 of any step, overflow nothing.
    const microseconds step = std::chrono::milliseconds(std::max(waitMs, 0));
    const microseconds total = step * static_cast<std::int64_t>(std::max(retries, 0));
    if (policy.Sleep || !waiter.wait || total.count() == 0) return SleepBetweenTries(tryLock, retries, step, policy);
    return WaitBetweenTries(tryLock, total, step, waiter);
}

}  // namespace engine
