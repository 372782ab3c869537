// The lock bytes of a table's three files, how often each lock is tried and how long a failed try waits, and
// the one retry routine every lock of the engine waits with.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "engine/os/LockWait.h"

namespace engine {

// Every lock lies far above any data, where every program sharing a table looks for it; no data byte is ever
// locked, so the locks bind only programs that use the engine.
//
// | File             | Lock                | Offset                 | Length      | Steps   | Step     |
// |------------------|---------------------|------------------------|-------------|---------|----------|
// | ".DAT"           | write semaphore     | 0x7FFFFFFF             | 1           | 8192    | 3 ms     |
// | ".DAT"           | record lock, slot n | 0x7FFFFFFE - n         | 1           | retries | wait ms  |
// | ".DAT"           | table lock          | 0x7A0A1EFD             | 100,000,001 | retries | 3 ms (*) |
// | ".DAT"           | table lock wanted   | 0x7FFFFFFE             | 1           | retries | wait ms  |
// | ".IDX", ".BLB"   | write lock          | 0x7FFF0000             | 65,535      | 8192    | 3 ms     |
// | ".IDX", ".BLB"   | read lock           | 0x7FFFFFFF - r         | 1           | 8192    | 3 ms     |
//
// A lock is tried, and after each refusal tried again, until steps x step have passed (TryWithRetries):
// - the semaphore, the write lock, the table lock and its wanted byte wait in the lock call itself, bounded
//   by a timer of the thread's (LockWait.h), for all that time at once, counted from the first refusal: a
//   lock given back is had at that moment. (*) The table lock, held with its wanted byte, waits so only for
//   the record locks already held.
// - read and record locks sleep between tries, from FirstLockWait doubling up to the step, until the sleeps
//   add up to steps x step; so do the others where a thread cannot wait in the lock call, and in tests that
//   replace the sleep (the table lock's step is then 3 ms at most, its steps as many more as add up to the
//   same retries x wait ms). A reader woken the moment a writer lets go would keep the next writer, which
//   holds the semaphore meanwhile, from the write lock; a record handed over the moment it is free sends
//   its waiter into its change against the program that just gave it up: both ran slower so.
// An insert whose slot is refused gives up its write locks and tries the whole insert again in the same way
// as a record lock.
//
// "retries" and "wait ms" are the table handle's LockRetryCount and LockWaitTime. r is drawn at random from
// 1 to 65,534 for each try, so that readers rarely meet each other.
//
// A table's reader takes its read lock on the index file alone, and its writer the write lock of the index
// file alone (after the semaphore): every writer of any of the three files holds the index file's write
// lock, which a reader's byte excludes, so one pair of calls keeps a reader's view of all three files whole.
// The large-object file's bytes stay where they are for a copy that still takes them besides the index
// file's: it is excluded through the index file all the same, and excludes the same. Putting back a killed
// program's change takes both files' write locks.
//
// "Table lock wanted" is held by a program while it waits for the table lock, and a record lock is not
// taken while another program holds it (a record lock looks without taking it): otherwise the table lock,
// which needs a moment when nobody holds any record, would starve under steady record locking. It is the
// byte of slot 0, which no record lock takes (0 stands for the current record), outside the table lock's
// range and below the semaphore, so that no offset another copy of the program uses moves; a copy that
// does not know the byte merely takes no notice of it.
//
// The rollback journal (".JNL") has no lock byte of its own besides its share byte: it is written only under
// the record file's write semaphore and the index file's write lock (or on a table opened exclusively), and
// read under the index file's read lock or the semaphore, each of which keeps every other writer out: what
// one read of it finds (the table's generation and its last changes) stays so until the lock goes.

// The record file's write semaphore, which one writer of the table holds at a time.
inline constexpr std::int64_t WriteSemaphoreOffset = 0x7FFFFFFF;
// The lock byte of slot n is RecordLockTop - n.
inline constexpr std::int64_t RecordLockTop = 0x7FFFFFFE;
// The table lock covers the lock bytes of slots 1 to 100,000,001 (0x7A0A1EFD .. 0x7FFFFFFD), so that it
// excludes every record lock and the other way round.
inline constexpr std::int64_t TableLockOffset = 2047483645;
inline constexpr std::int64_t TableLockLength = 100000001;
// Held while waiting for the table lock; the byte of slot 0 (RecordLockTop - 0).
inline constexpr std::int64_t TableLockWantedOffset = RecordLockTop;

// The index and large-object files: a writer locks 0x7FFF0000 .. 0x7FFFFFFE, which covers every byte a
// reader may lock; a reader locks the one byte ReadLockTop - r.
inline constexpr std::int64_t WriteLockOffset = 0x7FFF0000;
inline constexpr std::int64_t WriteLockLength = 65535;
inline constexpr std::int64_t ReadLockTop = 0x7FFFFFFF;
// r is drawn below this; a draw of 0 counts as 1, so that byte 0x7FFFFFFF stays the record file's semaphore.
inline constexpr std::int32_t ReadSlotRange = 65535;

// The semaphore and the read and write locks wait up to this many steps of this length: about 25 seconds in
// all before the caller gives up with 10249.
inline constexpr int LockRetries = 8192;
inline constexpr int LockRetrySleepMs = 3;

// The defaults a table handle's record and table locks start from (LockRetryCount, LockWaitTime): 15 steps
// of 100 ms, about 1.5 seconds before 10258 or 10241.
inline constexpr std::uint8_t DefaultLockRetryCount = 15;
inline constexpr std::uint16_t DefaultLockWaitTime = 100;

// The first wait after a refused try. Most locks are held for well under a millisecond (one change's writes),
// so a waiter first looks again after a quarter of one and doubles its wait up to the step from there.
inline constexpr std::chrono::microseconds FirstLockWait{250};

// How a lock waits; tests put in fewer retries, a sleep that does not sleep and a known random source. A
// policy with a Sleep of its own has every wait go through it: the lock is then tried between sleeps, never
// waited for in the lock call.
struct LockRetryPolicy {
    // The steps of the semaphore and the read and write locks; record and table locks take theirs from the
    // table handle.
    int Retries = LockRetries;
    // Called with the time to wait before each retry; a sleep of the thread unless replaced.
    std::function<void(std::chrono::microseconds wait)> Sleep;
    // rtl::Random's contract: a whole number from 0 to range - 1; rtl::Random unless replaced.
    std::function<std::int32_t(std::int32_t range)> Random;
};

// A refused lock's wait spent in the lock call itself (LockBytesWithin, for one plain range), where the thread
// is woken the moment the lock is granted: it takes the lock, waiting up to the given time for it.
using LockWaiter = std::function<LockWaitResult(std::chrono::microseconds limit)>;

// Tries the lock, and after each refusal waits and tries again, until a try succeeds (true) or the waits have
// added up to retries x waitMs (false: no wait follows the last try). The waits start at FirstLockWait and
// double up to waitMs, so that a lock held for a moment is had a moment later, while a lock held long is
// looked at no more often than every waitMs; the longest a caller waits before it gives up stays the same.
// With a waiter (and no Sleep in the policy) the wait is spent in the lock call instead, and ends as soon as
// the lock is granted, or by the same deadline, counted from the first refusal; a thread that cannot wait
// so sleeps as above until that deadline.
bool TryWithRetries(const std::function<bool()>& tryLock, int retries, int waitMs, const LockRetryPolicy& policy,
                    const LockWaiter& waiter = {});

}  // namespace engine
