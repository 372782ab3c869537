// File blocks as keys: a guarded file's part and the number of a 4 KB block of it in one number, for the
// journal's stores that find what they hold by the blocks it lies in (kept images, waiting writes).
#pragma once

#include <cstddef>
#include <cstdint>

namespace engine {

// The index file's page; records are smaller.
inline constexpr std::size_t FileBlockSize = 4096;
inline constexpr unsigned FileBlockShift = 12;
static_assert(std::size_t{1} << FileBlockShift == FileBlockSize);
// Nothing at or past FileBlocksEnd has a key, so that no block's number reaches into the part's bits (the
// engine's files are far smaller).
inline constexpr std::int64_t FileBlocksEnd = std::int64_t{1} << 52;
inline constexpr unsigned FileBlockPartShift = 52 - FileBlockShift;

constexpr std::uint64_t FileBlockKey(std::uint8_t part, std::int64_t block) noexcept {
    return (std::uint64_t{part} << FileBlockPartShift) | static_cast<std::uint64_t>(block);
}
constexpr std::uint8_t FileBlockKeyPart(std::uint64_t key) noexcept {
    return static_cast<std::uint8_t>(key >> FileBlockPartShift);
}
constexpr std::int64_t FileBlockKeyBlock(std::uint64_t key) noexcept {
    return static_cast<std::int64_t>(key & ((std::uint64_t{1} << FileBlockPartShift) - 1));
}

}  // namespace engine
