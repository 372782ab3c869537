// TDataFile's record cache: fetching slots with read-ahead, taking and freeing slots, flushing, discarding
// and trimming the caches, and the pins of the cursor's current record and page (declared in DataFile.h).
#include <algorithm>
#include <memory>
#include <span>
#include <utility>

#include "engine/base/EngineError.h"
#include "engine/base/FlagScope.h"
#include "engine/base/Scramble.h"
#include "engine/records/FreeSlotChain.h"
#include "engine/records/RecordHeader.h"
#include "engine/table/DataFile.h"

namespace engine {

// ---- The cache's file ----

std::unique_ptr<TRecord> TDataFile::NewEntry() {
    return std::make_unique<TRecord>(*this);
}

std::int64_t TDataFile::FileOffset(SlotNumber slot) const {
    return SlotAreaStart(header_.FieldCount) + (static_cast<std::int64_t>(slot.Value) - 1) * recordSize_;
}

SlotNumber TDataFile::Advance(SlotNumber slot, std::int64_t images) const {
    return SlotNumber(static_cast<std::uint32_t>(slot.Value + images));
}

std::size_t TDataFile::ReadImages(std::int64_t offset, std::uint8_t* buffer, std::size_t length,
                                  std::size_t required) {
    const auto count = static_cast<std::int32_t>(length);
    const std::size_t got = static_cast<std::size_t>(walkReads_ ? ReadAheadAt(offset, buffer, count, true)
                                                                : ReadCachedAt(offset, buffer, count, true));
    // Another program writes every change of a shared table into the file before it lets go of its locks:
    // a slot asked for that is not there whole is a read failure. Only where no other program writes (an
    // exclusive table, a transaction's buffered changes) may slots exist in the cache alone.
    if (got < required && !Exclusive() && !marks_.TransactionLock) RaiseTableError(ErrRead);
    return got;
}

void TDataFile::WriteImages(std::int64_t offset, const std::uint8_t* buffer, std::size_t length) {
    WriteAt(offset, buffer, static_cast<std::int32_t>(length));
}

void TDataFile::RaiseCorrupt() const {
    RaiseTableError(ErrRecordBuffersCorrupt);
}

int TDataFile::RecordCacheCapacity() const noexcept {
    return static_cast<int>(
        std::min(RecordCacheBytes / std::max<std::uint32_t>(1, GetRecordBufferSize()), MaxCachedRecords));
}

void TDataFile::FitRecordImages() {
    records_.ForEach([](TRecord& record) { record.FitImageSize(); });
}

// ---- Fetching ----

void TDataFile::Calculate(TRecord& record) {
    if (record.Calculated()) return;
    CalcFields(record.Image());
    record.SetCalculated(true);
}

std::uint32_t TDataFile::ReadAheadCount(SlotNumber slot, bool indexOrder, int direction) {
    if (direction == ReadOne) return 1;
    // No read leaves the slots 1 .. next slot number - 1: beyond them lie the descriptors and the header, or
    // nothing.
    const std::uint32_t room =
        direction == ReadForward ? header_.NextSlotNumber.Value - slot.Value : slot.Value;
    const std::uint32_t wanted =
        indexOrder ? indexFile_.GetReadAheadSpan(readAheadLimit_, direction) : readAheadLimit_;
    return std::clamp<std::uint32_t>(std::min(wanted, room), 1, readAheadLimit_);
}

bool TDataFile::GetRecord(SlotNumber slot, bool readAhead, bool indexOrder, int direction,
                          RecordPin& record) {
    record.Release();
    if (slot == NoSlot) return true;
    // Only TakeFreeSlot appends: a slot outside the file is a damaged link, and reading it must not grow the
    // table.
    if (slot >= header_.NextSlotNumber) RaiseCorrupt();
    record = records_.Find(slot);
    if (!record) {
        if (!strictChangeDetection_ && BeginRead()) return false;
        // A walk's records are looked at, and seldom changed before they are fetched again.
        const TFlagScope walk(walkReads_, walkReads_ || (readAhead && direction != ReadOne));
        const std::uint32_t count = readAhead ? ReadAheadCount(slot, indexOrder, direction) : 1;
        const SlotNumber first = direction == ReadForward ? slot : SlotNumber(slot.Value - (count - 1));
        if (readAhead && indexOrder && indexFile_.NaturalOrder()) {
            // The walk steps over the records the visible bitmap leaves out: only those it will deliver take
            // cache entries.
            const TSummarisedBits visible = bitmaps_.VisibleBits(indexFile_.PhysicalRecordCount());
            record = records_.ReadRun(first, static_cast<int>(count), slot,
                                      [&visible](SlotNumber at) { return visible.Test(at.Value); });
        } else {
            record = records_.ReadRun(first, static_cast<int>(count), slot);
        }
        if (!record) RaiseCorrupt();
        if (readAhead && indexOrder && direction != ReadOne) ReadAheadOnPage(direction);
    }
    Calculate(*record);
    return true;
}

bool TDataFile::ReadSlotRun(SlotNumber first, std::uint32_t count, TSlotRun& run) {
    // Only TakeFreeSlot appends: slots outside the file are a damaged link, and reading them must not grow
    // the table.
    if (first == NoSlot || count == 0 || std::uint64_t{first.Value} + count > header_.NextSlotNumber.Value)
        RaiseCorrupt();
    const std::size_t size = recordSize_;
    const auto slotAt = [first](std::uint32_t i) { return SlotNumber(first.Value + i); };
    // The file must give the slots up to the last one the cache does not hold (an exclusive table's appended
    // slots may exist in the cache alone). A run the cache holds whole is a hit, as a single fetch's is: it
    // reads nothing and begins no read.
    std::uint32_t fromFile = count;
    while (fromFile > 0 && records_.Peek(slotAt(fromFile - 1)) != nullptr) --fromFile;
    if (fromFile > 0 && !strictChangeDetection_ && BeginRead()) {
        run.Prepare(first, 0, size);
        return false;
    }
    const std::span<std::uint8_t> images = run.Prepare(first, count, size);
    const TFlagScope walk(walkReads_, true);
    // Where no entry is dirty every cached image is the file's, and the file gives those slots too.
    const bool dirty = records_.MayHoldDirty();
    const std::size_t length = static_cast<std::size_t>(fromFile) * size;
    const std::size_t got = fromFile == 0 ? 0 : ReadImages(FileOffset(first), images.data(), length, length);
    const std::size_t complete = got / size;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t* const image = images.data() + static_cast<std::size_t>(i) * size;
        if (const TRecord* cached = i >= fromFile || dirty ? records_.Peek(slotAt(i)) : nullptr) {
            std::copy_n(cached->Image().begin(), size, image);
            continue;
        }
        if (i >= complete) RaiseCorrupt();
        if (TableProtected()) UnscrambleBuffer(image, size, DataSeed);
    }
    return true;
}

void TDataFile::ReadAheadOnPage(int direction) {
    indexFile_.GetRecordsAheadOnPage(readAheadLimit_, direction, recordsAhead_);
    // Only what a miss would read: a record cached is as current as the check that let it in, and a number
    // beyond the slots is a damaged entry that its own fetch reports.
    std::erase_if(recordsAhead_, [this](std::uint32_t slot) {
        return slot == 0 || slot >= header_.NextSlotNumber.Value ||
               records_.Peek(SlotNumber(slot)) != nullptr;
    });
    std::sort(recordsAhead_.begin(), recordsAhead_.end());
    recordsAhead_.erase(std::unique(recordsAhead_.begin(), recordsAhead_.end()), recordsAhead_.end());
    // Records at most this many slots apart come with one read, the slots between them read and left out.
    const std::uint32_t reach = ReadAheadGapBytes / recordSize_ + 1;
    for (std::size_t i = 0; i < recordsAhead_.size();) {
        const std::uint32_t firstSlot = recordsAhead_[i];
        std::size_t end = i + 1;
        while (end < recordsAhead_.size() && recordsAhead_[end] - recordsAhead_[end - 1] <= reach &&
               recordsAhead_[end] - firstSlot < readAheadLimit_) {
            ++end;
        }
        const auto from = recordsAhead_.begin() + static_cast<std::ptrdiff_t>(i);
        const auto to = recordsAhead_.begin() + static_cast<std::ptrdiff_t>(end);
        const std::uint32_t span = recordsAhead_[end - 1] - firstSlot + 1;
        // Placed and let go at once: the walk pins each when it gets there.
        records_
            .ReadRun(SlotNumber(firstSlot), static_cast<int>(span), SlotNumber(firstSlot),
                     [from, to](SlotNumber at) { return std::binary_search(from, to, at.Value); })
            .Release();
        i = end;
    }
}

void TDataFile::SetRecordNumber(TRecord& record, SlotNumber slot) {
    records_.Relocate(record, slot);
    if (record.Status() == RecordActive) record.SetLink(slot);
    record.MarkDirty();
}

void TDataFile::SetCurrentRecord(RecordPin record) noexcept {
    currentAside_ = {};
    currentDropped_ = false;
    currentRecord_ = std::move(record);
}

void TDataFile::ReleaseCurrentRecord() noexcept {
    currentAside_ = {};
    currentDropped_ = false;
    currentRecord_.Release();
}

// ---- The free-slot chain ----

RecordPin TDataFile::TakeFreeSlot(bool reuse) {
    const bool chain = reuse && HasPrimaryIndex();
    const SlotNumber slot = SlotToTake(header_, chain, FileName());
    RecordPin record;
    if (slot == header_.NextSlotNumber) {
        record = records_.Append(slot);
    } else if (!GetRecord(slot, false, false, ReadForward, record)) {
        // Inserts run under the write locks, where a read never meets another program's change.
        RaiseCorrupt();
    }
    const SlotNumber head = header_.FreeSlotHead;
    TakeSlot(header_, slot, record->Image().first<RecordHeaderSize>(), chain, FileName());
    // A table that reuses slots keeps its chain for later inserts when this one steps over it.
    if (!chain && HasPrimaryIndex()) engine::SetFreeSlotHead(header_, head);
    return record;
}

void TDataFile::FreeSlot(TRecord& record) {
    engine::FreeSlot(header_, record.RecordNumber(), record.Image().first<RecordHeaderSize>(),
                     HasPrimaryIndex());
    record.MarkDirty();
}

// ---- Writing and dropping ----

bool TDataFile::FlushRecords() {
    return records_.Flush();
}

void TDataFile::FlushBuffers(bool trim, bool forceHeaders, bool forceIndexHeader) {
    if (ReadOnly()) return;
    // An exclusive table's change runs from one completed flush to the next: one whose writes failed, here or
    // in an earlier call that raised then, can never be marked whole. It goes back to the last completed flush
    // at once, caches included, and raises; otherwise every later flush would answer success for writes that
    // the next open puts back.
    const auto putBack = [this] {
        journal_.RollBack();
        DropCachesAndReposition(CacheDrop::Everything);
    };
    try {
        WriteEverything(trim, forceHeaders, forceIndexHeader);
    } catch (...) {
        if (Exclusive() && journal_.ChangeBroken()) CleanUpKeepingError(putBack);
        throw;
    }
    if (Exclusive() && journal_.ChangeBroken()) {
        putBack();
        RaiseEngineError(ErrWrite, FileName());
    }
}

void TDataFile::WriteEverything(bool trim, bool forceHeaders, bool forceIndexHeader) {
    FlushRecords();
    WriteHeader(forceHeaders);
    if (trim) TrimRecordCache();
    if (indexFile_.IsOpen()) {
        // The pages before the header, which names them.
        indexFile_.FlushPages();
        indexFile_.WriteHeader(forceIndexHeader);
        if (trim) indexFile_.TrimPageCaches();
    }
    if (header_.BlobFieldCount != 0 && blobFile_.IsOpen()) {
        blobFile_.FlushBlocks();
        blobFile_.WriteHeader(forceHeaders);
        if (trim) blobFile_.TrimBlockCache();
    }
    // Everything cached is in the files now: the journal's change is whole.
    journal_.Finish();
}

void TDataFile::FlushChange(WriteOrder order, bool forceIndexHeader, const std::vector<BlockOffset>& retired) {
    if (ReadOnly()) return;
    const auto records = [&] {
        if (order == WriteOrder::ReusedSlot) WriteHeader(true);
        FlushRecords();
        if (order != WriteOrder::ReusedSlot) WriteHeader(true);
    };
    const auto index = [&] {
        if (!indexFile_.IsOpen()) return;
        // The pages before the header, which names them.
        indexFile_.FlushPages();
        indexFile_.WriteHeader(forceIndexHeader);
    };
    const auto blobs = [&] {
        if (header_.BlobFieldCount != 0 && blobFile_.IsOpen()) blobFile_.FlushChange(true);
    };
    if (order == WriteOrder::IndexFirst) {
        index();
        records();
        blobs();
    } else {
        blobs();
        records();
        index();
    }
    if (!retired.empty() && header_.BlobFieldCount != 0 && blobFile_.IsOpen()) {
        blobFile_.FreeBlocks(retired);
        blobFile_.FlushChange(true);
    }
    journal_.Finish();
}

void TDataFile::DiscardBuffers(bool trim) {
    // Every cache is emptied before any header is read: a header that fails to read must not leave dirty
    // entries behind for a later flush to write.
    const bool blobs = header_.BlobFieldCount != 0 && blobFile_.IsOpen();
    InvalidateRecordCache();
    if (trim) TrimRecordCache();
    if (indexFile_.IsOpen()) {
        indexFile_.InvalidatePages();
        if (trim) indexFile_.TrimPageCaches();
    }
    if (blobs) {
        blobFile_.InvalidateBlocks();
        if (trim) blobFile_.TrimBlockCache();
    }
    ReadHeader();
    if (indexFile_.IsOpen()) indexFile_.ReadHeader();
    if (blobs) blobFile_.ReadHeader();
}

void TDataFile::UnpinAll() noexcept {
    UnpinAllRecords();
    indexFile_.UnpinEveryPage();
    blobFile_.UnpinAllBlocks();
}

void TDataFile::PinCurrentRecord() noexcept {
    // Pinning the current page again keeps the cursor's page from being evicted and reused under it.
    indexFile_.RepinCurrentPage();
    const TCache<TRecord>::SetAside aside = std::exchange(currentAside_, {});
    if (!currentRecord_) currentRecord_ = records_.TakeUp(aside);
}

void TDataFile::ClearRecordCache() noexcept {
    ReleaseCurrentRecord();
    records_.FreeAll();
}

void TDataFile::InvalidateRecordCache() {
    currentAside_ = {};
    // The current record's pin goes empty with its entry.
    records_.Invalidate();
    currentRecord_.Release();
}

void TDataFile::UnpinAllRecords() noexcept {
    // The cursor's own pin goes as one pin, before the others are cleared.
    if (currentRecord_) currentAside_ = records_.PutAside(currentRecord_);
    records_.UnpinAll();
}

void TDataFile::TrimRecordCache() noexcept {
    records_.SetCapacity(RecordCacheCapacity());
    records_.Trim(currentRecord_ ? currentRecord_.Get() : currentAside_.entry);
}

}  // namespace engine
