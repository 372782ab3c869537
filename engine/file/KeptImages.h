// TKeptImages: bytes of a table's files as one handle last read or wrote them, by file and offset, found by
// the block they lie in rather than searched for in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/file/FileBlocks.h"

namespace engine {

// Every image is kept in pieces that never cross a block of BlockSize bytes of its file, each block's pieces
// in order of their offsets. Whether a range is kept then takes a look-up of each block it touches (one for a
// page, one or two for a record) instead of a search through every image kept, which a lookup that misses the
// caches made three times. The bytes of one piece are as trusted as those of any other: a range that is
// forgotten drops the pieces it reaches, not the rest of what was kept with them.
class TKeptImages {
public:
    // Where kept bytes lie in memory, and how many, in the order of the range asked for.
    using Tiles = std::vector<std::pair<std::uint8_t*, std::size_t>>;

    // An image of at most largestImage bytes is kept; once the pieces kept would pass limit bytes in all,
    // everything kept goes. (Sparing what was used lately kept nothing in practice: every piece counts as
    // used when it is kept, so when the room fills, all of them are.)
    TKeptImages(std::size_t largestImage, std::size_t limit);
    TKeptImages(const TKeptImages&) = delete;
    TKeptImages& operator=(const TKeptImages&) = delete;

    bool Empty() const noexcept { return bytes_ == 0; }
    std::size_t Bytes() const noexcept { return bytes_; }

    // The kept bytes of offset .. offset + count of the part (count > 0), one after another, into tiles;
    // false when a byte of it is not kept.
    bool Find(std::uint8_t part, std::int64_t offset, std::size_t count, Tiles& tiles);
    // The tiles' bytes one after another into out.
    static void Gather(const Tiles& tiles, std::uint8_t* out) noexcept;
    // The bytes copied out when every one of them is kept; false, copying nothing, when not.
    bool Copy(std::uint8_t part, std::int64_t offset, std::size_t count, std::uint8_t* out, Tiles& tiles);
    // What is kept of the range goes, and the bytes are kept in its place (none above the largest image).
    void Put(std::uint8_t part, std::int64_t offset, std::span<const std::uint8_t> bytes);
    // Drops what is kept of offset .. end of the part.
    void Forget(std::uint8_t part, std::int64_t offset, std::int64_t end) noexcept;
    // Everything kept goes; its room stays for what is kept next.
    void Clear() noexcept;
    // Everything kept goes, and its room with it.
    void Release() noexcept;

private:
    // A page read or written is one piece; nothing is kept where a block has no key.
    static constexpr std::size_t BlockSize = FileBlockSize;
    static constexpr unsigned BlockShift = FileBlockShift;
    static constexpr std::int64_t KeptEnd = FileBlocksEnd;

    // Bytes Start .. Start + Size of a block.
    struct Piece {
        std::uint16_t Start = 0;
        std::uint16_t Size = 0;
        std::uint8_t* Bytes = nullptr;
    };
    using Pieces = std::pmr::vector<Piece>;
    using Blocks = std::pmr::unordered_map<std::uint64_t, Pieces>;

    // The first piece of the block that starts past the byte at within it.
    static Pieces::iterator StartingAfter(Pieces& pieces, std::size_t within) noexcept;
    // The piece of the block that holds the byte at within it; pieces.end() when none does.
    static Pieces::iterator Holding(Pieces& pieces, std::size_t within) noexcept;
    // Drops the pieces of the block that reach into from .. to within it; answers whether any is left.
    bool DropWithin(Pieces& pieces, std::size_t from, std::size_t to) noexcept;
    void FreePiece(const Piece& piece) noexcept;

    const std::size_t largestImage_;
    const std::size_t limit_;
    // The blocks and their lists, and apart the pieces' bytes. Both stay when everything goes as the room
    // fills, which a shared table's changes make happen every few hundred changes: what is kept next takes
    // them again instead of fresh pages from the system.
    std::pmr::unsynchronized_pool_resource listMemory_;
    std::pmr::unsynchronized_pool_resource byteMemory_;
    Blocks blocks_{&listMemory_};
    std::size_t bytes_ = 0;
};

}  // namespace engine
