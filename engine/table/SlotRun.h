// TSlotRun: consecutive slots as one table handle sees them, read for a look at their fields only, outside
// the record cache (TDataFile::ReadSlotRun fills it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/records/RecordNumbers.h"

namespace engine {

// Each image holds the slot's record-size bytes, plain (a protected table's are unscrambled): the physical
// fields and the record header, no calculated area. The images stay valid until the run is filled again.
class TSlotRun {
public:
    SlotNumber First() const noexcept { return first_; }
    std::uint32_t Count() const noexcept { return count_; }
    bool Holds(SlotNumber slot) const noexcept {
        return slot.Value >= first_.Value && slot.Value - first_.Value < count_;
    }
    // The slot's image; the slot lies in the run (Holds).
    std::span<const std::uint8_t> Image(SlotNumber slot) const noexcept {
        return {buffer_.data() + static_cast<std::size_t>(slot.Value - first_.Value) * imageSize_,
                imageSize_};
    }

private:
    friend class TDataFile;
    // Room for count images of the size, the first at the slot; what the buffer held is not kept.
    std::span<std::uint8_t> Prepare(SlotNumber first, std::uint32_t count, std::size_t imageSize) {
        first_ = first;
        count_ = count;
        imageSize_ = imageSize;
        buffer_.resize(static_cast<std::size_t>(count) * imageSize);
        return buffer_;
    }

    std::vector<std::uint8_t> buffer_;
    SlotNumber first_;
    std::uint32_t count_ = 0;
    std::size_t imageSize_ = 0;
};

}  // namespace engine
