/*
 * Keeps one record's bytes in memory, plainly readable and sized to the table's record buffer: the
 * stored record followed by a calculated area. Load and Store move bytes between this image and a
 * file slot, unscrambling on the way in and scrambling on the way out when the table is protected,
 * so the image itself is never scrambled. Every change to the bytes clears calculated_. Changes
 * that alter the record also call MarkDirty, but the status, link and ID setters do neither when
 * the value is already there.
 */
#include "engine/table/Record.h"

#include <algorithm>

#include "engine/base/EngineError.h"
#include "engine/base/FileBytes.h"
#include "engine/base/Scramble.h"
#include "engine/records/RecordHeader.h"
#include "engine/table/DataFile.h"

namespace engine {

TRecord::TRecord(TDataFile& table) : table_(table), image_(table.GetRecordBufferSize(), 0) {}

void TRecord::Reset() {
    // Zeros the image without marking it dirty, unlike Clear.
    image_.assign(table_.GetRecordBufferSize(), 0);
    calculated_ = false;
}

void TRecord::Load(std::span<const std::uint8_t> slot) {
    const std::size_t recordSize = table_.GetRecordSize();
    // Every byte is written once: the slot's, then zeros for what it does not cover and the calculated area.
    image_.resize(table_.GetRecordBufferSize());
    const std::size_t copied = std::min({slot.size(), recordSize, image_.size()});
    std::copy_n(slot.begin(), copied, image_.begin());
    std::fill(image_.begin() + static_cast<std::ptrdiff_t>(copied), image_.end(), 0);
    // Unscrambling runs after the copy and zero fill, and only over the record part.
    if (table_.TableProtected()) UnscrambleBuffer(image_.data(), recordSize, DataSeed);
    // The link of an active slot is its own number, whatever the file says: the cache knows where it lies.
    if (image_[RecordStatusOffset] == RecordActive) StoreU32(&image_[RecordLinkOffset], GetPosition().Value);
    calculated_ = false;
}

void TRecord::Store(std::span<std::uint8_t> slot) const {
    // At most the record size is written, so the calculated area never reaches the slot, and a
    // short slot takes only its own length.
    const std::size_t recordSize = std::min<std::size_t>(slot.size(), table_.GetRecordSize());
    std::copy_n(image_.begin(), recordSize, slot.begin());
    // Scrambling happens in the slot, so image_ stays readable afterwards.
    if (table_.TableProtected()) ScrambleBuffer(slot.data(), recordSize, DataSeed);
}

void TRecord::Clear(bool newRecordId) {
    std::fill(image_.begin(), image_.end(), 0);
    StoreU32(&image_[RecordLinkOffset], GetPosition().Value);
    if (newRecordId) StoreU32(&image_[RecordIdOffset], table_.NextAutoInc().Value);
    calculated_ = false;
    MarkDirty();
}

void TRecord::CopyFields(std::span<const std::uint8_t> image) {
    if (image.size() < image_.size()) RaiseEngineError(ErrRecordBuffersCorrupt, table_.FileName());
    // The header bytes (status, link, ID) stay the record's own; only the bytes from
    // RecordHeaderSize to the image's end are taken.
    std::copy(image.begin() + RecordHeaderSize, image.begin() + static_cast<std::ptrdiff_t>(image_.size()),
              image_.begin() + RecordHeaderSize);
    calculated_ = false;
    MarkDirty();
}

void TRecord::FitImageSize() {
    const std::size_t recordSize = table_.GetRecordSize();
    image_.resize(table_.GetRecordBufferSize());
    // The start point is clamped with min, so a buffer smaller than the record size still fills
    // from inside the image.
    std::fill(image_.begin() + static_cast<std::ptrdiff_t>(std::min(recordSize, image_.size())), image_.end(),
              0);
    calculated_ = false;
}

std::uint8_t TRecord::Status() const noexcept {
    return image_[RecordStatusOffset];
}

void TRecord::SetStatus(std::uint8_t status) noexcept {
    if (image_[RecordStatusOffset] == status) return;
    image_[RecordStatusOffset] = status;
    MarkDirty();
}

void TRecord::ChangeU32(std::size_t offset, std::uint32_t value) noexcept {
    // An unchanged value leaves the record clean, so setting the same link or ID again marks
    // nothing dirty.
    if (LoadU32(&image_[offset]) == value) return;
    StoreU32(&image_[offset], value);
    MarkDirty();
}

SlotNumber TRecord::Link() const noexcept {
    return SlotNumber(LoadU32(&image_[RecordLinkOffset]));
}

void TRecord::SetLink(SlotNumber link) noexcept {
    ChangeU32(RecordLinkOffset, link.Value);
}

RecordId TRecord::Id() const noexcept {
    return RecordId(LoadU32(&image_[RecordIdOffset]));
}

void TRecord::SetId(RecordId id) noexcept {
    ChangeU32(RecordIdOffset, id.Value);
}

}  // namespace engine
