#include "engine/os/LockWait.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

// glibc spells the thread a timer signals only through its union's member.
#ifndef sigev_notify_thread_id
#define sigev_notify_thread_id _sigev_un._tid
#endif

namespace engine {

namespace {

using std::chrono::microseconds;
using Clock = std::chrono::steady_clock;

// The signal that wakes a waiting thread out of its lock call. SIGRTMIN already counts past the real-time
// signals the C library keeps for itself; neither the program, its libraries nor the sanitizers' runtimes
// use the ones above it, and the engine takes the fourth so that a library that does take the first few is
// still out of its way. It is installed only while nobody else has installed a handler for it.
int WakeUpSignal() noexcept {
    return SIGRTMIN + 3;
}

// Its arrival alone is what counts: it ends the blocked lock call with EINTR. The errno of whatever code it
// lands in is kept.
extern "C" void OnWakeUp(int) {
    const int saved = errno;
    errno = saved;
}

// Installs the handler once for the whole process; false when the signal already has another disposition.
// Without SA_RESTART, so that the kernel does not simply restart the lock call after the handler.
bool WakeUpInstalled() noexcept {
    static const bool installed = [] {
        struct sigaction previous {};
        if (sigaction(WakeUpSignal(), nullptr, &previous) != 0) return false;
        if ((previous.sa_flags & SA_SIGINFO) != 0 || previous.sa_handler != SIG_DFL) return false;
        struct sigaction action {};
        action.sa_handler = OnWakeUp;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        return sigaction(WakeUpSignal(), &action, nullptr) == 0;
    }();
    return installed;
}

// A thread that blocks the signal would sleep through its timer in the lock call.
bool WakeUpBlockedHere() noexcept {
    sigset_t mask;
    if (pthread_sigmask(SIG_BLOCK, nullptr, &mask) != 0) return true;
    return sigismember(&mask, WakeUpSignal()) != 0;
}

// The calling thread's timer, which signals this thread alone: made at its first wait and deleted when the
// thread ends. A child process inherits the variable but not the timer: it makes its own.
class ThreadTimer {
public:
    ThreadTimer() = default;
    ThreadTimer(const ThreadTimer&) = delete;
    ThreadTimer& operator=(const ThreadTimer&) = delete;
    ~ThreadTimer() {
        if (owner_ != 0 && owner_ == getpid()) timer_delete(id_);
    }

    // Null when the system refuses a timer.
    timer_t* Get() noexcept {
        const pid_t process = getpid();
        if (owner_ == process) return &id_;
        struct sigevent event {};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = WakeUpSignal();
        event.sigev_notify_thread_id = gettid();
        if (timer_create(CLOCK_MONOTONIC, &event, &id_) != 0) {
            owner_ = 0;
            return nullptr;
        }
        owner_ = process;
        return &id_;
    }

private:
    timer_t id_{};
    // The process whose timer id_ is; 0 while there is none.
    pid_t owner_ = 0;
};

thread_local ThreadTimer threadTimer;

timespec ToTimespec(microseconds span) noexcept {
    timespec value{};
    value.tv_sec = static_cast<time_t>(span.count() / 1000000);
    value.tv_nsec = static_cast<long>(span.count() % 1000000 * 1000);
    return value;
}

}  // namespace

LockWaitResult LockBytesWithin(int fd, std::int64_t offset, std::int64_t length, bool writeLock,
                               microseconds limit) noexcept {
    if (limit.count() <= 0) return LockWaitResult::TimedOut;
    if (!WakeUpInstalled() || WakeUpBlockedHere()) return LockWaitResult::Unavailable;
    timer_t* const timer = threadTimer.Get();
    if (timer == nullptr) return LockWaitResult::Unavailable;
    // The deadline before the timer: its first signal never comes before the deadline has passed.
    const Clock::time_point deadline = Clock::now() + limit;
    itimerspec armed{};
    armed.it_value = ToTimespec(limit);
    // Repeated, since a signal that lands between a look at the clock and the lock call blocking is spent
    // before the call could be interrupted by it.
    armed.it_interval = ToTimespec(LockWakeUpPeriod);
    if (timer_settime(*timer, 0, &armed, nullptr) != 0) return LockWaitResult::Unavailable;
    struct flock lock {};
    lock.l_type = writeLock ? F_WRLCK : F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = offset;
    lock.l_len = length;
    LockWaitResult result = LockWaitResult::Unavailable;
    for (;;) {
        if (fcntl(fd, F_OFD_SETLKW, &lock) == 0) {
            result = LockWaitResult::Locked;
            break;
        }
        if (errno != EINTR) break;
        // The timer's signal, or anybody else's: only the clock says whether the time is up.
        if (Clock::now() >= deadline) {
            result = LockWaitResult::TimedOut;
            break;
        }
    }
    // A signal due meanwhile is handled as this call returns, so none is left to cut short a later call of
    // the thread's.
    const itimerspec disarmed{};
    timer_settime(*timer, 0, &disarmed, nullptr);
    return result;
}

}  // namespace engine
