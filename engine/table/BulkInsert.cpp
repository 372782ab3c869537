#include "engine/table/BulkInsert.h"

#include <algorithm>
#include <array>

#include "engine/base/EngineError.h"
#include "engine/base/FileBytes.h"
#include "engine/base/Scramble.h"
#include "engine/index/BuildIndex.h"
#include "engine/index/RecordKey.h"
#include "engine/records/FreeSlotChain.h"
#include "engine/records/RecordHeader.h"
#include "engine/table/DataFile.h"
#include "engine/table/RecordChanges.h"

namespace engine {

namespace {

// The slot images held before one write to the record file: large enough that the writes cost little
// beside the records, small enough to stay within one write's count (a signed 32-bit length).
constexpr std::size_t PendingBytes = 256 * 1024;

}  // namespace

TBulkInsert::TBulkInsert(TDataFile& table) : table_(table) {
    const TIndexFile& index = table.IndexFile();
    if (!table.IsOpen() || !table.Exclusive() || table.ReadOnly() || table.transactionStarted_ ||
        table.header_.BlobFieldCount != 0 || !table.SkipDuplicatePreCheck() ||
        table.GetPhysicalRecordCount() != 0 || index.GetRecordCount() != 0) {
        return;
    }
    indexes_ = KeyedIndexes(index);
    if (table.HasPrimaryIndex()) indexes_.push_back(SysDeletedSlot);
    for (const std::uint8_t n : indexes_) {
        const TIndexDescriptor& descriptor = index.GetIndexDescriptor(n);
        // Keys left in an index of an empty table (a change cut short) would need the row-by-row upkeep.
        if (descriptor.RootPage != 0) {
            indexes_.clear();
            return;
        }
        keys_.emplace_back(descriptor.KeyLength);
    }
    bulk_ = true;
}

TBulkInsert::~TBulkInsert() {
    if (bulk_ && !finished_) Abandon();
}

void TBulkInsert::Add(std::span<std::uint8_t> image) {
    if (!bulk_) {
        table_.InsertRecord(image, false);
        return;
    }
    if (image.size() < table_.GetRecordBufferSize()) table_.RaiseTableError(ErrRecordBuffersCorrupt);
    table_.CheckValidity(image);
    // The slot and ID InsertRecord would give: the next slot appended (the chain of an empty table is
    // empty) and the next record ID.
    TDataFileHeader& header = table_.header_;
    const SlotNumber slot = SlotToTake(header, false, table_.FileName());
    const std::array<std::uint8_t, RecordHeaderSize> appended{};
    TakeSlot(header, slot, appended, false, table_.FileName());
    const RecordId id = table_.NextAutoInc();
    table_.SetRecordId(image, id);

    // The slot as the record cache would write it: an active record linked to its own slot.
    const std::size_t size = table_.GetRecordSize();
    if (pending_.empty()) firstPending_ = slot;
    const std::size_t at = pending_.size();
    pending_.insert(pending_.end(), image.begin(), image.begin() + static_cast<std::ptrdiff_t>(size));
    std::uint8_t* const stored = pending_.data() + at;
    std::fill_n(stored, RecordHeaderSize, 0);
    stored[RecordStatusOffset] = RecordActive;
    StoreU32(stored + RecordLinkOffset, slot.Value);
    StoreU32(stored + RecordIdOffset, id.Value);
    if (table_.TableProtected()) ScrambleBuffer(stored, size, DataSeed);

    const TIndexFile& index = table_.IndexFile();
    const TKeyContext context = table_.KeyContext();
    // The keys are read through View() alone: nothing clears what a longer key left past a shorter one.
    for (std::size_t i = 0; i < indexes_.size(); ++i) {
        const std::uint8_t n = indexes_[i];
        if (n == SysDeletedSlot) {
            std::array<std::uint8_t, SysDeletedKeyLength> physical{};
            EncodePhysicalRecordKey(RecordActive, id.Value, physical);
            keys_[i].Add(physical, slot);
            continue;
        }
        const TIndexDescriptor& descriptor = index.GetIndexDescriptor(n);
        // As BuildKey with the index current: a non-unique secondary key ends in the record ID.
        EncodeRecordKey(context, descriptor, n != PrimaryIndexSlot && descriptor.Unique == 0, image, key_);
        keys_[i].Add(key_.View(), slot);
    }
    table_.IndexFile().IncRecordCount();
    if (pending_.size() >= PendingBytes) WritePending();
}

void TBulkInsert::WritePending() {
    if (pending_.empty()) return;
    table_.WriteImages(table_.FileOffset(firstPending_), pending_.data(), pending_.size());
    pending_.clear();
}

void TBulkInsert::Finish() {
    if (!bulk_ || finished_) return;
    WritePending();
    TIndexFile& index = table_.IndexFile();
    for (std::size_t i = 0; i < indexes_.size(); ++i) {
        const TBuildIndex current(index, indexes_[i]);
        index.BuildTree(keys_[i]);
        // The keys are in the tree now.
        keys_[i] = TTreeKeys(keys_[i].KeyLength());
    }
    finished_ = true;
    table_.RefreshBitmaps();
    table_.SetToBegin();
}

void TBulkInsert::Abandon() noexcept {
    // Nothing of the fill has been written but slots past the header's count and pages the header does not
    // name: the headers as the file holds them, and the table emptied again, leave no trace of it.
    CleanUpKeepingError([this] {
        table_.DiscardBuffers(false);
        table_.EmptyTable();
    });
}

}  // namespace engine
