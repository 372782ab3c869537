// TTreeKeys: the keys of one index gathered for building its whole tree at once (TIndexFile::BuildTree),
// each with the record it names, in the order they came.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/records/RecordNumbers.h"

namespace engine {

// The keys lie side by side, each the index's key length long, so that a table of many records costs one
// buffer per index rather than one allocation per key.
class TTreeKeys {
public:
    explicit TTreeKeys(std::uint16_t keyLength) : keyLength_(keyLength) {}

    // The key, zero-extended or cut to the key length, naming the record.
    void Add(std::span<const std::uint8_t> key, SlotNumber record) {
        const std::size_t at = bytes_.size();
        bytes_.resize(at + keyLength_, 0);
        std::copy_n(key.begin(), std::min<std::size_t>(key.size(), keyLength_), bytes_.begin() + at);
        records_.push_back(record.Value);
    }

    std::size_t Count() const noexcept { return records_.size(); }
    std::uint16_t KeyLength() const noexcept { return keyLength_; }
    // Key i (from 0, in the order added) and its record.
    const std::uint8_t* Key(std::size_t i) const noexcept { return bytes_.data() + i * keyLength_; }
    SlotNumber Record(std::size_t i) const noexcept { return SlotNumber(records_[i]); }

private:
    std::uint16_t keyLength_;
    std::vector<std::uint8_t> bytes_;
    std::vector<std::uint32_t> records_;
};

}  // namespace engine
