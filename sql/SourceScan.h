// TSourceScan: one walk from start to end over the records a source table shows in natural order, read run
// by run outside the record cache.
#pragma once

#include <cstdint>
#include <span>

#include "engine/table/SlotRun.h"

namespace engine {
class TDataFile;
}

namespace sql {

// A statement that reads a whole table once (the outer table of a copied SELECT, the inner table its key
// table gathers) would otherwise give every record a cache entry (an allocation and a hash entry) only to
// drop it again a few records later. The walk delivers the records the table's cursor would deliver in
// natural order, and as the cursor's walk does it checks for other programs' changes once per run and
// delivers each run from one consistent state. A table whose cursor walk differs from that (another order,
// strict change detection, calculated fields in its record image) is walked by its cursor instead.
class TSourceScan {
public:
    explicit TSourceScan(engine::TDataFile& table) noexcept : table_(table) {}
    TSourceScan(const TSourceScan&) = delete;
    TSourceScan& operator=(const TSourceScan&) = delete;

    // Puts the walk before the first record.
    void Rewind();
    // The next record's image into the record image given (the table's record buffer size); false at the
    // end, the image then as it was.
    bool Next(std::span<std::uint8_t> image);
    // Whether the walk reads runs, not the cursor (known after Rewind).
    bool ReadsRuns() const noexcept { return runs_; }

private:
    // Reads the run that begins at the visible slot given; false when another program's change was found,
    // the table's visible records then being those after the change.
    bool ReadRun(std::int64_t first);

    engine::TDataFile& table_;
    bool runs_ = false;
    engine::TSlotRun run_;
    // The last slot delivered (0: none yet).
    std::int64_t position_ = 0;
};

}  // namespace sql
