/*
 * Keeps, for each block of each part, a chain of the write numbers noted under it, newest first,
 * with all chains sharing one vector of links. Note pushes onto the chains, and Reaching reads
 * them back merged.
 */
#include "engine/file/WaitingBlocks.h"

#include <algorithm>

namespace engine {

bool TWaitingBlocks::Note(std::uint8_t part, std::int64_t offset, std::size_t count, std::uint32_t write) {
    // A count of 0 is noted as one byte, so the write still lands under the block holding its
    // offset.
    const std::int64_t end = offset + static_cast<std::int64_t>(std::max<std::size_t>(count, 1));
    if (offset < 0 || end > NotedEnd) return false;
    const std::int64_t last = (end - 1) >> BlockShift;
    for (std::int64_t block = offset >> BlockShift; block <= last; ++block) {
        const auto [at, added] = newest_.try_emplace(FileBlockKey(part, block), NoLink);
        // The new link points at the block's previous newest link, or at NoLink for a block seen
        // for the first time.
        links_.push_back({write, at->second});
        at->second = static_cast<std::uint32_t>(links_.size() - 1);
    }
    return true;
}

void TWaitingBlocks::Reaching(std::uint8_t part, std::int64_t offset, std::size_t count,
                              std::vector<std::uint32_t>& out) const {
    out.clear();
    const std::int64_t end = offset + static_cast<std::int64_t>(count);
    const std::int64_t first = std::max<std::int64_t>(offset, 0) >> BlockShift;
    const std::int64_t last = (std::min(end, NotedEnd) - 1) >> BlockShift;
    for (std::int64_t block = first; block <= last; ++block) {
        const auto at = newest_.find(FileBlockKey(part, block));
        if (at == newest_.end()) continue;
        for (std::uint32_t link = at->second; link != NoLink; link = links_[link].Next)
            out.push_back(links_[link].Write);
    }
    // A write that spans several of the blocks is noted under each.
    std::sort(out.begin(), out.end());
    // Sorting also gives the order taken, since write numbers rise with it.
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

void TWaitingBlocks::Clear() noexcept {
    newest_.clear();
    links_.clear();
}

}  // namespace engine
