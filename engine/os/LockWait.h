// The bounded wait for a byte-range lock: the lock call itself blocks until the lock is granted or the time
// is up, so that a lock another program gives back is had at that moment instead of at the end of a sleep.
#pragma once

#include <chrono>
#include <cstdint>

namespace engine {

// What a bounded wait for a lock came to.
enum class LockWaitResult : std::uint8_t {
    // The lock is held.
    Locked,
    // The time passed first (or what was waited for changed, for waits that say so): nothing is held, and the
    // caller tries again.
    TimedOut,
    // This thread cannot wait in the lock call (the wake-up signal is blocked in it or belongs to somebody
    // else, the system refused a timer, the lock call failed, or the file is not a descriptor of this
    // process's own): nothing is held, and the caller sleeps instead.
    Unavailable,
};

// The most a wait overruns its time by: a wake-up that lands just before the lock call blocks is followed
// by another this much later. A millisecond is a third of the longest sleep the engine's polling took
// between two tries of the semaphore and the read and write locks.
inline constexpr std::chrono::microseconds LockWakeUpPeriod{1000};

// Takes an open-file-description lock on the range (a write lock, or a read lock), waiting in the kernel for
// up to limit while another descriptor holds a conflicting one. Each thread has a timer of its own, made at
// its first wait and deleted when the thread ends, that wakes it with a signal the engine keeps for this.
LockWaitResult LockBytesWithin(int fd, std::int64_t offset, std::int64_t length, bool writeLock,
                               std::chrono::microseconds limit) noexcept;

}  // namespace engine
