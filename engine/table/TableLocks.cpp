// TDataFile's read protocol: the per-operation read lock, the change check that drops stale caches and keeps
// the cursor's place, and the releases of the locks a handle holds when it closes (declared in DataFile.h).
#include <exception>
#include <iterator>
#include <optional>

#include "engine/base/EngineError.h"
#include "engine/table/DataFile.h"

namespace engine {

namespace {

// Lets go of one lock, then of the next: of the next also when the first fails, whose error is the one raised.
template <class First, class Then>
void ReleaseInTurn(First first, Then then) {
    try {
        first();
    } catch (...) {
        CleanUpKeepingError(then);
        throw;
    }
    then();
}

}  // namespace

void TDataFile::RaiseLockFailure(const TFileHandler& file) const {
    RaiseEngineError(ErrGeneralLockFailure, file.FileName());
}

// ---- The per-operation read lock ----

bool TDataFile::BeginRead() {
    if (!SharesTable()) return false;
    // Whoever holds one of these has compared the counters already (the semaphore's taker right after it),
    // and no other program writes meanwhile.
    if (marks_.LongLivedRead || marks_.WriteSemaphore || marks_.TransactionLock || marks_.Write ||
        marks_.OperationRead) {
        return false;
    }
    if (const TFileHandler* refused = LockReadBytes()) RaiseLockFailure(*refused);
    // Holding a read byte, no writer is under way: an open change in the journal is a killed program's.
    JournalLook look;
    try {
        look = LookAtJournal();
        if (look.Condition == JournalCondition::Hot) PutBackJournalForRead();
    } catch (...) {
        CleanUpKeepingError([this] { UnlockReadBytes(); });
        throw;
    }
    marks_.OperationRead = true;
    // A put-back dropped everything.
    return look.Condition == JournalCondition::Hot || CatchUp(look);
}

const TFileHandler* TDataFile::LockReadBytes() {
    // The index file's byte alone: every writer takes that file's write lock before it writes any file of the
    // table, so the byte keeps the large-object file still as well, at one lock call and one unlock less.
    if (!indexFile_.LockRead()) return &indexFile_;
    return nullptr;
}

void TDataFile::UnlockReadBytes() {
    journal_.LocksReleased();
    if (!indexFile_.UnlockRead()) RaiseLockFailure(indexFile_);
}

void TDataFile::EndRead() {
    if (!marks_.OperationRead) return;
    // The long-lived read lock holds the same bytes.
    if (!marks_.LongLivedRead) UnlockReadBytes();
    marks_.OperationRead = false;
}

// ---- Change detection ----

bool TDataFile::CheckForChanges() {
    if (!SharesTable()) return false;
    return CatchUp(LookAtJournal());
}

bool TDataFile::CatchUp(const JournalLook& look) {
    if (!SharesTable()) return false;
    if (look.Condition == JournalCondition::Damaged) {
        DropCachesAndReposition(CacheDrop::AllFiles);
        journal_.SetCachesAt(std::nullopt);
        return true;
    }
    if (look.Condition != JournalCondition::Finished) {
        journal_.SetCachesAt(std::nullopt);
        return CompareCounters();
    }
    const std::optional<std::uint64_t> at = journal_.CachesAt();
    if (at == look.Generation) return false;
    bool changed = true;
    if (!at) {
        changed = CompareCounters();
    } else {
        missed_.Clear();
        if (journal_.ChangesSince(*at, missed_)) {
            DropWritten(missed_);
        } else {
            DropCachesAndReposition(CacheDrop::AllFiles);
        }
    }
    // Only once the caches are there: a drop that failed is done again, whole, by the next check.
    journal_.SetCachesAt(look.Generation);
    return changed;
}

bool TDataFile::CompareCounters() {
    bool dropped = false;
    // Every header is compared (and read again when it moved): the index file's first, as another program's
    // insert changes it together with the record file.
    if (indexFile_.IsOpen() && indexFile_.HeaderChanged()) {
        DropCachesAndReposition(CacheDrop::PagesAndRecords);
        dropped = true;
    } else if (HeaderChanged()) {
        DropCachesAndReposition(CacheDrop::Records);
        dropped = true;
    }
    if (header_.BlobFieldCount != 0 && blobFile_.IsOpen() && blobFile_.HeaderChanged()) {
        blobFile_.InvalidateBlocks();
        // What the journal kept of the files may be another program's past now. A drop above forgot it
        // before reading again what the change leaves, which stays kept for this handle's next change.
        if (!dropped) journal_.ForgetImages();
        dropped = true;
    }
    return dropped;
}

const TRecord* TDataFile::CurrentEntry() const noexcept {
    if (currentRecord_) return currentRecord_.Get();
    const TRecord* aside = currentAside_.entry;
    return aside != nullptr && records_.Peek(currentAside_.position) == aside ? aside : nullptr;
}

template <class Drop>
void TDataFile::KeepPlaceAcross(Drop drop, const TSavedCursorPosition* position) {
    // The position, before the pages it stands on go.
    // A bitmap build under way unwinds, takes up the position on its own index and starts again itself.
    const bool building = bitmaps_.Building();
    const std::optional<TSavedCursorPosition> saved = !indexFile_.IsOpen() || building ? std::nullopt
                                                      : position != nullptr
                                                          ? std::optional(*position)
                                                          : std::optional(indexFile_.SaveCursorPosition());
    // The current record is let go: LoadedCurrentRecord loads it again from the cursor, wherever the cursor
    // lands.
    if (CurrentEntry() != nullptr) {
        currentDropped_ = true;
        currentAside_ = {};
        currentRecord_.Release();
    }
    drop();
    // The bitmaps from the records as they are now, before the position is taken up again on them.
    if (saved) {
        indexFile_.ComputeRangeOrdinals();
        bitmaps_.RebuildFilterBitmaps();
        bitmaps_.BuildVisibleBitmap();
    }
    if (saved) indexFile_.RestoreCursorPosition(*saved);
}

void TDataFile::DropCachesAndReposition(CacheDrop drop, const TSavedCursorPosition* position) {
    KeepPlaceAcross(
        [&] {
            journal_.ForgetImages();
            switch (drop) {
                case CacheDrop::Records:
                    InvalidateRecordCache();
                    break;
                case CacheDrop::PagesAndRecords:
                    indexFile_.InvalidatePages();
                    ReadHeader();
                    InvalidateRecordCache();
                    break;
                case CacheDrop::AllFiles:
                    DiscardBuffers(false);
                    break;
                case CacheDrop::Everything:
                    DiscardBuffers(true);
                    break;
            }
        },
        position);
}

void TDataFile::DropWritten(const JournalChanges& changes) {
    const bool blobs = header_.BlobFieldCount != 0 && blobFile_.IsOpen();
    // The descriptors change only with the table's structure, which is changed while nobody else has the
    // table open; a whole file written is a put-back.
    if (changes.WholeFile(JournalRecordFile) || changes.WholeFile(JournalIndexFile) ||
        changes.WholeFile(JournalBlobFile) ||
        changes.Touches(JournalRecordFile, DataFileHeaderSize, SlotAreaStart(header_.FieldCount))) {
        DropCachesAndReposition(CacheDrop::AllFiles);
        return;
    }
    const bool recordsChanged = changes.Touches(JournalRecordFile);
    const bool pagesChanged = indexFile_.IsOpen() && changes.Touches(JournalIndexFile);
    const bool blobsChanged = blobs && changes.Touches(JournalBlobFile);
    const auto drop = [&] {
        const TRecord* current = CurrentEntry();
        InvalidateRecordsWritten(changes.Ranges(JournalRecordFile));
        if (current != nullptr && CurrentEntry() == nullptr) currentDropped_ = true;
        if (pagesChanged) indexFile_.InvalidatePagesWritten(changes.Ranges(JournalIndexFile));
        if (blobsChanged) blobFile_.InvalidateBlocksWritten(changes.Ranges(JournalBlobFile));
        journal_.Forget(changes);
        // Headers only once every cache has dropped what changed, as DiscardBuffers orders it.
        if (changes.Touches(JournalRecordFile, 0, DataFileHeaderSize)) ReadHeader();
        if (pagesChanged && changes.Touches(JournalIndexFile, 0, IndexHeaderSize)) indexFile_.ReadHeader();
        if (blobsChanged && changes.Touches(JournalBlobFile, 0, BlobFileHeaderSize)) blobFile_.ReadHeader();
    };
    // The cursor's place rests on the index's pages and counts; the bitmaps on the records' status and
    // fields, and on the large-object values a filter may read.
    if (pagesChanged || (bitmaps_.BitmapMode() && (recordsChanged || blobsChanged))) {
        KeepPlaceAcross(drop, nullptr);
    } else {
        drop();
    }
}

void TDataFile::InvalidateRecordsWritten(std::span<const JournalRange> ranges) {
    const std::int64_t slots = SlotAreaStart(header_.FieldCount);
    for (const JournalRange& range : ranges) {
        if (range.End <= slots) continue;
        const std::int64_t first = range.Start <= slots ? 0 : (range.Start - slots) / recordSize_;
        const std::int64_t end = (range.End - slots + recordSize_ - 1) / recordSize_;
        records_.InvalidateRun(SlotNumber(static_cast<std::uint32_t>(first + 1)), end - first);
    }
}

// ---- Releases ----

void TDataFile::ReleaseReadLock() {
    if (!marks_.LongLivedRead) return;
    // An operation's read under way holds the same bytes.
    if (!marks_.OperationRead) UnlockReadBytes();
    marks_.LongLivedRead = false;
}

void TDataFile::UnlockTable() {
    // A transaction keeps its locks until it ends.
    if (!marks_.Table || marks_.TransactionLock) return;
    if (!LockRange(TableLockOffset, TableLockLength, false)) RaiseTableError(ErrCannotUnlock);
    marks_.Table = false;
}

void TDataFile::UnlockAllRecords() {
    // A transaction keeps its locks until it ends.
    if (marks_.TransactionLock) return;
    while (!lockedRecords_.empty()) {
        const auto last = std::prev(lockedRecords_.end());
        if (!LockRange(RecordLockTop - last->Value, 1, false)) RaiseTableError(ErrCannotUnlock);
        lockedRecords_.erase(last);
    }
}

void TDataFile::EndWrite() {
    FinishWrite(NoSlot);
}

void TDataFile::EndWriteAndUnlockRecord(SlotNumber slot) {
    // With the semaphore only where both go now: not in a transaction, which keeps both, nor under the
    // table lock, which takes no record lock; and only a lock of this handle's own.
    if (marks_.Write && !marks_.TransactionLock && marks_.WriteSemaphore && !marks_.Table &&
        lockedRecords_.contains(slot)) {
        FinishWrite(slot);
        return;
    }
    ReleaseInTurn([&] { UnlockRecord(slot); }, [this] { EndWrite(); });
}

void TDataFile::FinishWrite(SlotNumber record) {
    if (!marks_.Write) return;
    // What was written under the locks is made whole here when a change's frame did not (it marks its own, or
    // puts back one that failed). A change whose mark fails goes back before the locks do, and its failure is
    // raised once they are released, never reported done.
    std::exception_ptr failure;
    if (journal_.ChangeBroken()) {
        CleanUpKeepingError([this] { journal_.RollBack(); });
    } else {
        try {
            journal_.Finish();
        } catch (...) {
            failure = std::current_exception();
            CleanUpKeepingError([this] {
                journal_.RollBack();
                DropCachesAndReposition(CacheDrop::Everything);
            });
        }
    }
    journal_.HoldChanges(false);
    const auto unlockRecord = [&] {
        if (record != NoSlot) CleanUpKeepingError([&] { UnlockRecord(record); });
    };
    if (failure) {
        marks_.Write = false;
        CleanUpKeepingError([this] { indexFile_.UnlockWrite(); });
        unlockRecord();
        if (!marks_.TransactionLock) CleanUpKeepingError([this] { WriteUnlockByte(); });
        std::rethrow_exception(failure);
    }
    if (!indexFile_.UnlockWrite()) {
        unlockRecord();
        RaiseLockFailure(indexFile_);
    }
    if (record != NoSlot) {
        UnlockRecordAndSemaphore(record);
    } else if (!marks_.TransactionLock && !WriteUnlockByte()) {
        // A transaction holds the semaphore until it ends.
        RaiseLockFailure(*this);
    }
    marks_.Write = false;
}

void TDataFile::UnlockRecordAndSemaphore(SlotNumber record) {
    // Slot n's byte lies n bytes below the semaphore's: one unlock over both takes nothing else of this
    // handle's, which holds no byte between them, and none of another's.
    if (marks_.WriteSemaphore && lockedRecords_.contains(record)) {
        journal_.LocksReleased();
        if (UnlockTogether(RecordLockTop - record.Value, 1, WriteSemaphoreOffset, 1)) {
            lockedRecords_.erase(record);
            marks_.WriteSemaphore = false;
            return;
        }
    }
    ReleaseInTurn([&] { UnlockRecord(record); }, [this] {
        if (!WriteUnlockByte()) RaiseLockFailure(*this);
    });
}

bool TDataFile::WriteUnlockByte() {
    if (!marks_.WriteSemaphore) return true;
    journal_.LocksReleased();
    if (!LockRange(WriteSemaphoreOffset, 1, false)) return false;
    marks_.WriteSemaphore = false;
    return true;
}

}  // namespace engine
