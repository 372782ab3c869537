#include "engine/table/InPlaceUpdate.h"

#include <algorithm>

#include "engine/base/EngineError.h"
#include "engine/records/RecordHeader.h"
#include "engine/table/DataFile.h"
#include "engine/table/RecordChanges.h"

namespace engine {

namespace {

// A walk that rewrote at least one record in this many of the table's slots has its bitmaps rebuilt whole,
// which costs about one record's update per slot and no evaluation of the filters per record rewritten.
constexpr std::size_t WholeRebuildShare = 4;

}  // namespace

TInPlaceUpdate::TInPlaceUpdate(TDataFile& table) : table_(table) {
    if (!table.IsOpen() || table.ReadOnly() || table.transactionStarted_ || table.header_.BlobFieldCount != 0)
        return;
    if (!table.Exclusive() && !table.changeUnit_) return;
    const TIndexFile& index = table.IndexFile();
    for (const std::uint8_t n : KeyedIndexes(index)) {
        const TIndexDescriptor& descriptor = index.GetIndexDescriptor(n);
        const std::size_t count = std::min<std::size_t>(descriptor.FieldCount, MaxIndexFields);
        keyFields_.insert(keyFields_.end(), descriptor.FieldNumbers.begin(),
                          descriptor.FieldNumbers.begin() + static_cast<std::ptrdiff_t>(count));
    }
    std::sort(keyFields_.begin(), keyFields_.end());
    keyFields_.erase(std::unique(keyFields_.begin(), keyFields_.end()), keyFields_.end());
    // The header's checks hold every key field within the stored fields; one that is not leaves the rows
    // to ModifyRecord.
    const std::size_t stored = table.PhysicalFields().size();
    usable_ = std::all_of(keyFields_.begin(), keyFields_.end(),
                          [stored](std::uint16_t number) { return number >= 1 && number <= stored; });
}

TInPlaceUpdate::~TInPlaceUpdate() {
    if (!rewritten_.empty()) CleanUpKeepingError([this] { Finish(); });
}

bool TInPlaceUpdate::Modify(std::span<std::uint8_t> image) {
    if (!usable_) return false;
    if (image.size() < table_.GetRecordBufferSize()) table_.RaiseTableError(ErrRecordBuffersCorrupt);
    TRecord* const current = table_.LoadedCurrentRecord();
    if (current == nullptr || current->Status() != RecordActive) return false;
    // Keys are built from the stored bytes of their fields alone (and the record ID, which stays): equal
    // bytes give equal keys in every index.
    const std::span<const std::uint8_t> stored = current->Image();
    const std::vector<TFieldDesc>& fields = table_.PhysicalFields();
    for (const std::uint16_t number : keyFields_) {
        const TFieldDesc& field = fields[number - 1u];
        const std::size_t from = field.Offset;
        const std::size_t to = from + field.StoredSize;
        if (to > stored.size() || !std::equal(image.begin() + static_cast<std::ptrdiff_t>(from),
                                              image.begin() + static_cast<std::ptrdiff_t>(to),
                                              stored.begin() + static_cast<std::ptrdiff_t>(from))) {
            return false;
        }
    }
    table_.CheckValidity(image);
    table_.SetRecordId(image, current->Id());
    const SlotNumber slot = current->RecordNumber();
    current->CopyFields(image);
    rewritten_.push_back(slot);
    // As ModifyRecord frees it once the change is made.
    if (table_.HoldsRecordLock(slot)) table_.UnlockRecord(slot);
    return true;
}

void TInPlaceUpdate::Finish() {
    if (rewritten_.empty()) return;
    const std::vector<SlotNumber> slots = std::move(rewritten_);
    rewritten_.clear();
    if (slots.size() * WholeRebuildShare >= table_.GetPhysicalRecordCount()) {
        table_.Refresh();
        return;
    }
    for (const SlotNumber slot : slots) {
        RecordPin record;
        // Under the statement's write locks, or on an exclusive table, no read meets another program's
        // change; a record that is not there any more leaves the bitmaps to the whole rebuild.
        if (!table_.GetRecord(slot, false, false, ReadOne, record) || !record) {
            table_.Refresh();
            return;
        }
        table_.UpdateRecordBitmaps(slot, record->Image());
    }
    table_.Resync();
}

}  // namespace engine
