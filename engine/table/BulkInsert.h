// TBulkInsert: fills an empty table that one handle alone holds with many records at once: the records are
// appended to the record file in the order they come, and each index is built once at the end from its keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/index/IndexKey.h"
#include "engine/index/TreeKeys.h"
#include "engine/records/RecordNumbers.h"

namespace engine {

class TDataFile;

// InsertRecord keeps every index, the free-slot chain and the record cache in step after each record, so that
// anybody may read the table between two inserts; a table nobody else can have open, and that nobody reads
// while it is filled, needs that only at the end. The table comes out as the same inserts one by one would
// leave it: the same slots, record IDs, keys and record count, in the same file formats (the trees may differ
// in their pages, never in their keys). The bulk path is taken when the table is open exclusively, writable,
// outside a transaction, holds no slot and no key, has no large-object field, and its owner skips the
// duplicate-key check (SkipDuplicatePreCheck: the keys are its own business); otherwise each record goes
// through InsertRecord, with the record bitmaps left to the caller as InsertRecord(image, false) leaves them.
class TBulkInsert {
public:
    explicit TBulkInsert(TDataFile& table);
    // A fill that was not finished (a failure part-way) leaves the table empty: the records taken so far are
    // dropped with the keys gathered for them.
    ~TBulkInsert();
    TBulkInsert(const TBulkInsert&) = delete;
    TBulkInsert& operator=(const TBulkInsert&) = delete;

    // Adds the record in the image (GetRecordBufferSize bytes), which takes its record ID, after the validity
    // checks of InsertRecord; 9479 beyond the record file's limits.
    void Add(std::span<std::uint8_t> image);
    // Writes the records still held and builds every index (TIndexFile::BuildTree); then the bitmaps are
    // rebuilt and the cursor stands before the first record. Nothing more is added after it.
    void Finish();
    // Whether the records bypass InsertRecord.
    bool Bulk() const noexcept { return bulk_; }

private:
    // The slot images held since the last write, appended to the record file with one write.
    void WritePending();
    void Abandon() noexcept;

    TDataFile& table_;
    bool bulk_ = false;
    bool finished_ = false;
    // The index slots keyed, in the order their keys are gathered, and their keys.
    std::vector<std::uint8_t> indexes_;
    std::vector<TTreeKeys> keys_;
    // One record's key at a time, built over the last one's bytes.
    TIndexKey key_;
    SlotNumber firstPending_;
    std::vector<std::uint8_t> pending_;
};

}  // namespace engine
