// TPageCache: the pages an index file keeps in memory, one list per index slot, each an instance of the
// engine's cache.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/base/Cache.h"
#include "engine/index/IndexFileHeader.h"
#include "engine/index/Page.h"

namespace engine {

class TIndexFile;

// Each index keeps 31 pages (about 124 KB of images), so that the upper levels of its tree stay cached; a
// full list grows by 64 at a time while the table holds its transaction lock, whose changes may not reach
// the file before they are committed, until the lists are trimmed back.
inline constexpr int PageCacheCapacity = 31;
inline constexpr int PageCacheGrowth = 64;
// Beyond its 31, a list grows by up to this many pages (256 in all, 1 MB of images) rather than let a page
// above the leaves go as its least recently used one; grown that far, it lets its leaves go first. The upper
// levels of an index of a million records take about 40 pages for 4-byte keys and a few hundred for 40-byte
// ones: with 31 pages in all, a lookup by ID in such a table read 1.75 pages from the file where its leaf
// alone is 1.
inline constexpr int PageCacheUpperLevels = 225;
// Each list may hold as many pages as the file has, 31 the floor, so that a large index is not read back and
// written out page by page as it grows, nor its leaves read again by every lookup. A miss never decides when
// another program's change is seen (the change checks do, and drop what it wrote), so a shared table fits
// its lists as an exclusive one does: with 31, lookups on a shared table of 100,000 records ran 20-30 %
// slower (its changes, which write their pages whatever the lists hold, moved by about as much as the
// machine's noise, inserts a little slower, modifies a little faster). The ceiling shares 8192 pages (32 MB
// of images) among the file's indexes, and is never below 1024 a list (4 MB): the four indexes of a table of
// 100,000 records fit whole, where 1024 pages a list doubled the cost of an insert into it.
inline constexpr int FittedPageBudget = 8192;
inline constexpr int MinFittedPageCeiling = 1024;

// A miss reads one page, an eviction writes at most one (the least recently used dirty page), and a flush
// writes the dirty pages of every list in ascending file order, each run of adjacent pages with one write.
// Pinned pages are never evicted or written. The operations that span lists cover every index slot.
class TPageCache {
public:
    explicit TPageCache(TIndexFile& file);
    TPageCache(const TPageCache&) = delete;
    TPageCache& operator=(const TPageCache&) = delete;
    ~TPageCache();

    TCache<TPage>& List(std::uint8_t slot);
    const TCache<TPage>& List(std::uint8_t slot) const;

    // The cached page of the slot at the position, pinned and moved to the front; empty when not cached.
    PagePin Find(std::uint8_t slot, PageOffset position);
    // Reads the page at the position into the slot's list (making room first); empty when the file holds
    // no whole page there and cannot pass off its absence.
    PagePin Read(std::uint8_t slot, PageOffset position);
    // An empty page at a position being appended, pinned; nothing is read.
    PagePin Append(std::uint8_t slot, PageOffset position);
    // Writes the least recently used dirty unpinned page of the slot's list; false when there is none.
    bool WriteOldestDirty(std::uint8_t slot);
    // Writes every dirty unpinned page of every list, sorted; false when nothing was written.
    bool Flush();
    // Another program changed the file: every page is emptied in place, its pins gone.
    void Invalidate();
    // Another program wrote count pages from the position on: those cached in any list are emptied in place.
    void InvalidateRun(PageOffset first, std::int64_t count);
    void UnpinAll() noexcept;
    // Frees every page; the capacities go back to the fitted ones (31 for a small file).
    void FreeAll() noexcept;
    // Frees the pages beyond each list's capacity, least recently used first, sparing the kept page, and
    // sets the capacities back.
    void Trim(const TPage* keep) noexcept;
    // A smaller list for tests that need eviction pressure; the engine's lists hold 31 or more. Fixes the
    // capacity, with room beyond it for so many pages above the leaves (none unless given): FitToFile does
    // nothing afterwards.
    void SetCapacity(int capacity, int upperLevels = 0) noexcept;
    // Lets every list hold as many pages as the file has, within 31 .. the larger of 1024 and 8192 shared
    // among the file's indexes (a file of no pages: 31).
    void FitToFile(std::uint32_t filePages, int indexes) noexcept;
    // The most pages FitToFile lets each list of a file with that many indexes hold.
    static int FittedCeiling(int indexes) noexcept;

private:
    class Store;

    std::array<std::unique_ptr<Store>, IndexSlotCount> stores_;
    std::array<std::unique_ptr<TCache<TPage>>, IndexSlotCount> lists_;
    bool fixed_ = false;
};

}  // namespace engine
