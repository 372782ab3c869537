/*
 * Copies one select-list column's stored bytes from a source record image straight into a result
 * image, skipping the field read and write calls. Between runs once per column pair and decides
 * whether a direct copy is possible and of which kind; Apply then runs on each row and checks that
 * both images are long enough before it writes.
 */
#include "sql/ColumnCopy.h"

#include <cstring>

#include "engine/base/EngineError.h"
#include "engine/base/EngineErrorCodes.h"
#include "engine/base/FileBytes.h"
#include "engine/records/RecordHeader.h"
#include "engine/values/FieldTypes.h"
#include "engine/values/ScaledNumber.h"

namespace sql {

std::optional<TColumnCopy> TColumnCopy::Between(const engine::TFieldDesc& source,
                                                const engine::TFieldDesc& result) {
    // Large objects and fields of different types are left to the field calls.
    if (source.FieldType != result.FieldType || source.FieldType == engine::FieldTypeBlob)
        return std::nullopt;
    if (!result.IsStored() || source.IsCalculated()) return std::nullopt;
    const std::size_t to = result.Offset;
    const std::size_t size = result.StoredSize;
    // The record ID is a 32-bit integer, stored in the record header.
    if (source.IsAutoInc()) {
        // The ID is copied as raw bytes, so the result must be a 4-byte integer.
        if (result.FieldType != engine::FieldTypeInteger || size != sizeof(std::uint32_t))
            return std::nullopt;
        return TColumnCopy(Kind::RecordId, engine::RecordIdOffset, to, size);
    }
    // Apply copies size bytes from both sides, so the two stored sizes must match.
    if (source.StoredSize != size || size == 0) return std::nullopt;
    const Kind kind = source.FieldType == engine::FieldTypeString    ? Kind::String
                      : source.FieldType == engine::FieldTypeBoolean ? Kind::Boolean
                                                                     : Kind::Bytes;
    // Apply reads and writes a boolean as a 16-bit value.
    if (kind == Kind::Boolean && size != sizeof(std::uint16_t)) return std::nullopt;
    return TColumnCopy(kind, source.Offset, to, size);
}

void TColumnCopy::Apply(std::span<const std::uint8_t> from, std::span<std::uint8_t> to) const {
    // Example: a 4-byte field with offset 10 needs 15 source bytes (flag at 10, value at 11 to
    // 14). A RecordId has no flag byte, so it needs 14.
    const std::size_t fromEnd = kind_ == Kind::RecordId ? from_ + size_ : from_ + 1 + size_;
    if (fromEnd > from.size() || to_ + 1 + size_ > to.size())
        engine::RaiseEngineError(engine::ErrRecordBuffersCorrupt);
    std::uint8_t* const flag = to.data() + to_;
    std::uint8_t* const value = flag + 1;
    if (kind_ == Kind::RecordId) {
        std::memcpy(value, from.data() + from_, size_);
        *flag = 1;
        return;
    }
    // A source flag of 0 means the value is blank, and the result's field stays untouched.
    if (from[from_] == 0) return;
    const std::uint8_t* const stored = from.data() + from_ + 1;
    switch (kind_) {
        case Kind::Bytes:
            std::memcpy(value, stored, size_);
            *flag = 1;
            return;
        case Kind::Boolean:
            engine::StoreU16(value, engine::ClampToOne(engine::LoadU16(stored)));
            *flag = 1;
            return;
        case Kind::String: {
            // Up to the zero, never into the last byte, which is the zero; trailing blanks go, and a value
            // of blanks alone is blank.
            const void* const zero = std::memchr(stored, 0, size_ - 1);
            std::size_t length =
                zero != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - stored)
                                : size_ - 1;
            while (length > 0 && stored[length - 1] == ' ') --length;
            // The value is zeroed first so that it is padded. Example: size 8 holding "ab  " trims
            // to length 2, giving "ab", six zeros and flag 1.
            std::memset(value, 0, size_);
            std::memcpy(value, stored, length);
            *flag = length == 0 ? 0 : 1;
            return;
        }
        case Kind::RecordId:
            return;
    }
}

}  // namespace sql
