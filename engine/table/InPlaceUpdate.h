// TInPlaceUpdate: the records of one change statement whose keys stay as they are, rewritten where they lie
// without the index upkeep and cursor work of ModifyRecord, their record bitmaps brought up to date once at
// the end.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/records/RecordNumbers.h"

namespace engine {

class TDataFile;

// ModifyRecord looks up a record's entries in its unique indexes and in "Sys Deleted" even when the change
// leaves its keys as they are, so that a record a cut change left out of step is brought back in step; then
// it updates the record's bitmaps and finds the cursor's record again. A statement that walks a table and
// changes fields no index holds needs none of that for each row: no entry moves, the table is its own for
// the statement (a change unit holds its write locks, or the handle has it exclusively), and the walk keeps
// to the rows that were visible when it began. A record whose key would change goes through ModifyRecord.
//
// Not used (Modify answers false for every record) on a table with large-object fields, in a transaction,
// or on a shared table outside a change unit, where each change is written as its own.
class TInPlaceUpdate {
public:
    explicit TInPlaceUpdate(TDataFile& table);
    // A walk that ends early (a failure) still brings the bitmaps of the records it rewrote up to date.
    ~TInPlaceUpdate();
    TInPlaceUpdate(const TInPlaceUpdate&) = delete;
    TInPlaceUpdate& operator=(const TInPlaceUpdate&) = delete;

    // Replaces the current record's fields with the image's (whose record ID becomes the record's) after
    // the validity checks of ModifyRecord, when no index's key fields differ between the two, and frees the
    // caller's lock of the record; the cursor stays on it and the record bitmaps stay as they were. False,
    // with nothing changed, when the record must go through ModifyRecord instead: a key would change, there
    // is no active current record, or the table does not allow it.
    bool Modify(std::span<std::uint8_t> image);
    // The record bitmaps of every record rewritten, as ModifyRecord leaves them, and the cursor's record
    // found again. Nothing when none was.
    void Finish();

private:
    TDataFile& table_;
    bool usable_ = false;
    // The physical fields any index's key is built from, numbered from 1, each once.
    std::vector<std::uint16_t> keyFields_;
    std::vector<SlotNumber> rewritten_;
};

}  // namespace engine
