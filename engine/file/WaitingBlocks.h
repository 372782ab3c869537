// TWaitingBlocks: which of a journal's waiting writes reach each block of its files, so that a read among
// many waiting writes lays over the file's bytes only those that may reach it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "engine/file/FileBlocks.h"

namespace engine {

// An exclusive table's bulk work leaves up to a megabyte of writes waiting (thousands of records and pages),
// and every read of a record or page that misses the caches meanwhile must see them: walking all of them for
// each read made a change grow with the batch. The writes are noted by number, in the order taken, under each
// block they touch.
class TWaitingBlocks {
public:
    // Notes write number `write` (numbers rise in the order taken) as reaching offset .. offset + count of
    // the part; false, noting nothing, when the range lies too far out to be noted (the caller then walks
    // every write).
    bool Note(std::uint8_t part, std::int64_t offset, std::size_t count, std::uint32_t write);
    // The numbers of the writes noted under any block that offset .. offset + count (count > 0) of the part
    // touches, each once, in the order taken, into out: every write that reaches the range, and maybe some
    // that only share a block with it.
    void Reaching(std::uint8_t part, std::int64_t offset, std::size_t count,
                  std::vector<std::uint32_t>& out) const;
    // Forgets every write; the room stays for the next batch.
    void Clear() noexcept;

private:
    // No write is noted where a block has no key.
    static constexpr unsigned BlockShift = FileBlockShift;
    static constexpr std::int64_t NotedEnd = FileBlocksEnd;
    static constexpr std::uint32_t NoLink = UINT32_MAX;

    // One write noted under one block, and the write noted before it under the same block.
    struct Link {
        std::uint32_t Write = 0;
        std::uint32_t Next = NoLink;
    };
    // The newest link of each block.
    std::unordered_map<std::uint64_t, std::uint32_t> newest_;
    std::vector<Link> links_;
};

}  // namespace engine
