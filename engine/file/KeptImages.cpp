/*
 * Keeps copies of file bytes cut at block ends, each block's pieces held in a sorted,
 * non-overlapping list keyed by part and block. Put forgets whatever its range touches before it
 * inserts its pieces, which is what lets Holding look only at the preceding piece. Find walks a
 * range block by block and hands back pointers into the kept copies, good only until the next Put,
 * Forget, Clear or Release.
 */
#include "engine/file/KeptImages.h"

#include <algorithm>
#include <cstring>

namespace engine {

TKeptImages::TKeptImages(std::size_t largestImage, std::size_t limit)
    : largestImage_(largestImage),
      limit_(limit),
      byteMemory_(
          std::pmr::pool_options{.max_blocks_per_chunk = 0, .largest_required_pool_block = BlockSize}) {}

TKeptImages::Pieces::iterator TKeptImages::StartingAfter(Pieces& pieces, std::size_t within) noexcept {
    // Needs the pieces sorted by Start; the comparator places a piece after the byte only when it
    // starts strictly past it.
    return std::upper_bound(pieces.begin(), pieces.end(), within,
                            [](std::size_t at, const Piece& piece) { return at < piece.Start; });
}

TKeptImages::Pieces::iterator TKeptImages::Holding(Pieces& pieces, std::size_t within) noexcept {
    // The last piece that starts at or before the byte.
    auto it = StartingAfter(pieces, within);
    if (it == pieces.begin()) return pieces.end();
    --it;
    // Pieces never overlap, so only the piece just before the first one starting past the byte can
    // hold it.
    return within < std::size_t{it->Start} + it->Size ? it : pieces.end();
}

bool TKeptImages::Find(std::uint8_t part, std::int64_t offset, std::size_t count, Tiles& tiles) {
    tiles.clear();
    const std::int64_t end = offset + static_cast<std::int64_t>(count);
    // Nothing kept, a negative offset or a range past the keyed blocks fails at once, with tiles
    // left empty.
    if (bytes_ == 0 || offset < 0 || end > KeptEnd) return false;
    Pieces* pieces = nullptr;
    std::int64_t block = -1;
    for (std::int64_t at = offset; at < end;) {
        if (at >> BlockShift != block) {
            block = at >> BlockShift;
            const auto found = blocks_.find(FileBlockKey(part, block));
            if (found == blocks_.end()) return false;
            pieces = &found->second;
        }
        const auto within = static_cast<std::size_t>(at & (BlockSize - 1));
        const auto piece = Holding(*pieces, within);
        if (piece == pieces->end()) return false;
        // A tile ends with its piece: with 0..100 and 100..200 of a block kept, bytes 50..150 come
        // back as two 50-byte tiles, and a gap anywhere fails the find.
        const std::size_t take =
            std::min(static_cast<std::size_t>(end - at), std::size_t{piece->Start} + piece->Size - within);
        tiles.emplace_back(piece->Bytes + (within - piece->Start), take);
        at += static_cast<std::int64_t>(take);
    }
    return !tiles.empty();
}

bool TKeptImages::Copy(std::uint8_t part, std::int64_t offset, std::size_t count, std::uint8_t* out,
                       Tiles& tiles) {
    if (!Find(part, offset, count, tiles)) return false;
    Gather(tiles, out);
    return true;
}

void TKeptImages::Gather(const Tiles& tiles, std::uint8_t* out) noexcept {
    for (const auto& [bytes, length] : tiles) out = std::copy(bytes, bytes + length, out);
}

void TKeptImages::Put(std::uint8_t part, std::int64_t offset, std::span<const std::uint8_t> bytes) {
    const std::int64_t end = offset + static_cast<std::int64_t>(bytes.size());
    // Forgotten before any check, so a range too large or too far out to keep still drops the
    // stale bytes under it.
    Forget(part, offset, end);
    if (bytes.empty() || bytes.size() > largestImage_ || offset < 0 || end > KeptEnd) return;
    // Clear rather than Release, so the pools keep their memory for the pieces about to be kept.
    if (bytes_ + bytes.size() > limit_) Clear();
    for (std::int64_t at = offset; at < end;) {
        const std::int64_t block = at >> BlockShift;
        const auto within = static_cast<std::size_t>(at & (BlockSize - 1));
        // Cut at block ends: 30 bytes starting 10 bytes before a block's end become a 10-byte
        // piece there and a 20-byte piece at the start of the next block.
        const std::size_t take = std::min(static_cast<std::size_t>(end - at), BlockSize - within);
        Pieces& pieces = blocks_.try_emplace(FileBlockKey(part, block)).first->second;
        auto* copy = static_cast<std::uint8_t*>(byteMemory_.allocate(take, 1));
        std::memcpy(copy, bytes.data() + (at - offset), take);
        // Forget left nothing of the range: the piece goes before the first that starts past it.
        const auto place = StartingAfter(pieces, within);
        pieces.insert(place,
                      Piece{static_cast<std::uint16_t>(within), static_cast<std::uint16_t>(take), copy});
        bytes_ += take;
        at += static_cast<std::int64_t>(take);
    }
}

bool TKeptImages::DropWithin(Pieces& pieces, std::size_t from, std::size_t to) noexcept {
    // A piece that starts before from but reaches it is dropped whole, its bytes before from
    // included; then every piece starting before to goes.
    auto first = Holding(pieces, from);
    if (first == pieces.end()) {
        first = StartingAfter(pieces, from);
    }
    auto last = first;
    while (last != pieces.end() && last->Start < to) FreePiece(*last++);
    pieces.erase(first, last);
    // An empty list lets Forget erase the block's entry.
    return !pieces.empty();
}

void TKeptImages::Forget(std::uint8_t part, std::int64_t offset, std::int64_t end) noexcept {
    offset = std::max<std::int64_t>(offset, 0);
    end = std::min(end, KeptEnd);
    if (bytes_ == 0 || end <= offset) return;
    const std::int64_t firstBlock = offset >> BlockShift;
    const std::int64_t lastBlock = (end - 1) >> BlockShift;
    // Per block, the part of offset .. end inside it: from byte 100 of block 2 to byte 50 of block
    // 4 gives 100..BlockSize, 0..BlockSize and 0..50.
    const auto within = [&](std::int64_t block) {
        const std::int64_t start = block << BlockShift;
        return std::pair{static_cast<std::size_t>(std::max(offset, start) - start),
                         static_cast<std::size_t>(std::min<std::int64_t>(end - start, BlockSize))};
    };
    // A range wider than the blocks kept (a cut, a file another program changed all of) looks at each of
    // them rather than at each of its own.
    if (static_cast<std::uint64_t>(lastBlock - firstBlock) >= blocks_.size()) {
        for (auto it = blocks_.begin(); it != blocks_.end();) {
            const std::uint64_t key = it->first;
            const std::int64_t block = FileBlockKeyBlock(key);
            if (FileBlockKeyPart(key) == part && block >= firstBlock && block <= lastBlock) {
                const auto [from, to] = within(block);
                if (!DropWithin(it->second, from, to)) {
                    it = blocks_.erase(it);
                    continue;
                }
            }
            ++it;
        }
        return;
    }
    for (std::int64_t block = firstBlock; block <= lastBlock; ++block) {
        const auto it = blocks_.find(FileBlockKey(part, block));
        if (it == blocks_.end()) continue;
        const auto [from, to] = within(block);
        if (!DropWithin(it->second, from, to)) blocks_.erase(it);
    }
}

void TKeptImages::FreePiece(const Piece& piece) noexcept {
    byteMemory_.deallocate(piece.Bytes, piece.Size, 1);
    bytes_ -= piece.Size;
}

// Each piece goes back to the byte pool one by one, which also brings bytes_ back to 0.
void TKeptImages::Clear() noexcept {
    for (auto& [key, pieces] : blocks_) {
        for (const Piece& piece : pieces) FreePiece(piece);
    }
    blocks_.clear();
}

// The byte pool gives all its memory back at once, so the pieces are not freed one by one and
// bytes_ is zeroed here.
void TKeptImages::Release() noexcept {
    blocks_.clear();
    byteMemory_.release();
    bytes_ = 0;
}

}  // namespace engine
