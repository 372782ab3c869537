// TColumnCopy: a plain select-list column's value taken from the source's record image into the result's as
// the field read and field write between them would take it, without either.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/records/FieldDesc.h"

namespace sql {

// A copied SELECT moves most of its values unchanged: the read and write through the tables' field calls
// look up descriptors, check sizes and pass every value through a buffer on each row. A copy is made only
// between fields of one type and one stored size, where the stored bytes go over as the write would store
// what the read gives: numbers, dates and the like byte for byte, a boolean as 0 or 1, a string cut at its
// zero and without trailing blanks, an autoincrement field's record ID as a plain integer. Large objects
// (whose values the tables open and copy) and calculated fields are not copied this way.
class TColumnCopy {
public:
    // The copy from the source's stored field to the result's working field; none when the two are not of
    // one kind as above.
    static std::optional<TColumnCopy> Between(const engine::TFieldDesc& source,
                                              const engine::TFieldDesc& result);

    // The source image's value into the result image. A blank value leaves the result's field as it is (as
    // the record was initialised). 8962 when an image is too short for its field.
    void Apply(std::span<const std::uint8_t> from, std::span<std::uint8_t> to) const;

private:
    enum class Kind : std::uint8_t { Bytes, Boolean, String, RecordId };
    TColumnCopy(Kind kind, std::size_t from, std::size_t to, std::size_t size) noexcept
        : kind_(kind), from_(from), to_(to), size_(size) {}

    Kind kind_;
    std::size_t from_;  // the source field's flag byte (the record ID's first byte for RecordId)
    std::size_t to_;    // the result field's flag byte
    std::size_t size_;  // the value's stored size
};

}  // namespace sql
