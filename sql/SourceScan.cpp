#include "sql/SourceScan.h"

#include <algorithm>

#include "engine/base/BitmapSummary.h"
#include "engine/base/EngineError.h"
#include "engine/base/EngineErrorCodes.h"
#include "engine/records/RecordHeader.h"
#include "engine/table/DataFile.h"
#include "engine/table/ReadGuard.h"

namespace sql {

void TSourceScan::Rewind() {
    position_ = 0;
    run_ = engine::TSlotRun();
    // Only the natural order walks the visible bitmap in slot order, and only an image without calculated
    // fields is the stored record alone.
    runs_ = table_.IndexFile().NaturalOrder() && table_.Bitmaps().BitmapMode() &&
            !table_.StrictChangeDetection() && table_.GetRecordBufferSize() == table_.GetRecordSize();
    if (!runs_) table_.SetToBegin();
}

bool TSourceScan::ReadRun(std::int64_t after) {
    // A change found by the run's read has rebuilt the visible bitmap, and the read lock it took stays held
    // until the run is read: the run read again sees the records as they are now, and checks no more.
    engine::TReadGuard read(table_);
    for (;;) {
        const std::int64_t highest = table_.IndexFile().PhysicalRecordCount();
        const engine::TSummarisedBits visible = table_.Bitmaps().VisibleBits(highest);
        std::int64_t first = after;
        if (!visible.Next(first)) {
            read.End();
            return false;
        }
        // The run ends on the last visible slot within read-ahead reach: hidden slots after it are not read.
        std::int64_t last =
            std::min(first + std::max<std::int64_t>(1, table_.ReadAheadLimit()) - 1, highest) + 1;
        visible.Prior(last);
        if (table_.ReadSlotRun(engine::SlotNumber(static_cast<std::uint32_t>(first)),
                               static_cast<std::uint32_t>(last - first + 1), run_)) {
            read.End();
            return true;
        }
    }
}

bool TSourceScan::Next(std::span<std::uint8_t> image) {
    if (!runs_) return table_.GetNextRecord(image) == 0;
    for (;;) {
        const engine::TSummarisedBits visible =
            table_.Bitmaps().VisibleBits(table_.IndexFile().PhysicalRecordCount());
        std::int64_t next = position_;
        if (!visible.Next(next)) return false;
        const engine::SlotNumber slot(static_cast<std::uint32_t>(next));
        if (!run_.Holds(slot)) {
            if (!ReadRun(position_)) return false;
            continue;
        }
        position_ = next;
        const std::span<const std::uint8_t> record = run_.Image(slot);
        // The bitmap and the run come from one state: a slot it shows is a live record.
        if (record[engine::RecordStatusOffset] != engine::RecordActive) continue;
        if (image.size() < record.size())
            engine::RaiseEngineError(engine::ErrRecordBuffersCorrupt, table_.FileName());
        std::copy(record.begin(), record.end(), image.begin());
        return true;
    }
}

}  // namespace sql
