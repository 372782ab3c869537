/*
 * Keeps one page cache list per index slot and routes every page of the index file through them.
 * Each list reads and writes through a Store that turns its requests into page-image reads and
 * writes on the index file. TPageCache applies list-wide operations to every list, such as
 * flushing, invalidating, unpinning and sizing. The TIndexFile methods below fetch pages for the
 * current index after checking their offsets. While the other pins are cleared, they set the
 * cursor's own pinned page aside and later take it up again.
 */
#include "engine/index/PageCache.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/base/EngineError.h"
#include "engine/index/IndexFile.h"

namespace engine {

// What one list asks of the index file: new pages of its slot, and page images at their offsets.
class TPageCache::Store final : public TCacheStore<TPage> {
public:
    Store(TIndexFile& file, std::uint8_t slot) : file_(file), slot_(slot) {}

    // New pages are built for this list's slot, so they take that index's format rather than
    // whichever index is current.
    std::unique_ptr<TPage> NewEntry() override { return std::make_unique<TPage>(file_, slot_); }
    std::size_t ImageSize() const override { return PageSize; }
    std::int64_t FileOffset(PageOffset position) const override { return position.Value; }
    // Offsets step by whole pages and are cut to 32 bits. For example, offset 8192 advanced by 2
    // images gives 16384.
    PageOffset Advance(PageOffset position, std::int64_t images) const override {
        return PageOffset(
            static_cast<std::uint32_t>(position.Value + images * static_cast<std::int64_t>(PageSize)));
    }
    std::size_t ReadImages(std::int64_t offset, std::uint8_t* buffer, std::size_t length,
                           std::size_t required) override {
        return file_.ReadPageImages(offset, buffer, length, required);
    }
    void WriteImages(std::int64_t offset, const std::uint8_t* buffer, std::size_t length) override {
        file_.WritePageImages(offset, buffer, length);
    }
    // Answers true while the table holds its transaction lock. The cache's choice between growing
    // and writing pages out is left to it.
    bool GrowInsteadOfWriting() const override { return file_.TableOwner().TransactionLockHeld(); }
    [[noreturn]] void RaiseCorrupt() const override { file_.RaisePagesCorrupt(); }

private:
    TIndexFile& file_;
    std::uint8_t slot_;
};

TPageCache::TPageCache(TIndexFile& file) {
    // Every list gets the same settings, so all start at PageCacheCapacity.
    const CacheSettings settings{PageCacheCapacity, PageCacheGrowth, FullCachePolicy::WriteOldestDirty,
                                 PageCacheUpperLevels};
    for (std::size_t slot = 0; slot < IndexSlotCount; ++slot) {
        stores_[slot] = std::make_unique<Store>(file, static_cast<std::uint8_t>(slot));
        lists_[slot] = std::make_unique<TCache<TPage>>(*stores_[slot], settings);
    }
}

TPageCache::~TPageCache() = default;

TCache<TPage>& TPageCache::List(std::uint8_t slot) {
    return *lists_.at(slot);
}

const TCache<TPage>& TPageCache::List(std::uint8_t slot) const {
    return *lists_.at(slot);
}

PagePin TPageCache::Find(std::uint8_t slot, PageOffset position) {
    return List(slot).Find(position);
}

PagePin TPageCache::Read(std::uint8_t slot, PageOffset position) {
    return List(slot).ReadRun(position, 1, position);
}

PagePin TPageCache::Append(std::uint8_t slot, PageOffset position) {
    return List(slot).Append(position);
}

bool TPageCache::WriteOldestDirty(std::uint8_t slot) {
    return List(slot).WriteOldestDirty();
}

bool TPageCache::Flush() {
    std::vector<TPage*> pages;
    // The dirty pages of every slot are gathered first. With none, the flush writes nothing and
    // answers false.
    for (const auto& list : lists_) list->CollectDirty(pages);
    if (pages.empty()) return false;
    // Every list writes through the same file, so one sorted pass writes them all; each list learns of its
    // own pages written.
    lists_[0]->WriteSorted(pages);
    for (std::size_t slot = 1; slot < lists_.size(); ++slot) lists_[slot]->Written(pages);
    return true;
}

void TPageCache::Invalidate() {
    for (const auto& list : lists_) list->Invalidate();
}

void TPageCache::InvalidateRun(PageOffset first, std::int64_t count) {
    // A page freed by one index may be another's now: every list that holds pages looks.
    for (const auto& list : lists_) {
        if (list->Count() != 0) list->InvalidateRun(first, count);
    }
}

void TPageCache::UnpinAll() noexcept {
    for (const auto& list : lists_) list->UnpinAll();
}

void TPageCache::FreeAll() noexcept {
    for (const auto& list : lists_) list->FreeAll();
}

void TPageCache::Trim(const TPage* keep) noexcept {
    for (const auto& list : lists_) list->Trim(keep);
}

void TPageCache::SetCapacity(int capacity, int upperLevels) noexcept {
    // Once set, fixed_ makes FitToFile leave the capacity alone.
    fixed_ = true;
    for (const auto& list : lists_) {
        list->SetCapacity(capacity);
        list->SetLateAllowance(upperLevels);
    }
}

int TPageCache::FittedCeiling(int indexes) noexcept {
    // The budget is split evenly over the indexes but never drops below the minimum. A count of 0
    // or less divides by 1.
    return std::max(MinFittedPageCeiling, FittedPageBudget / std::max(1, indexes));
}

void TPageCache::FitToFile(std::uint32_t filePages, int indexes) noexcept {
    const auto ceiling = static_cast<std::uint32_t>(FittedCeiling(indexes));
    // The capacity follows the file's page count, held between PageCacheCapacity and the ceiling.
    // A file of fewer pages still gets PageCacheCapacity.
    const int fitted = static_cast<int>(std::clamp<std::uint32_t>(filePages, PageCacheCapacity, ceiling));
    // All lists share one size, so list 0's base capacity stands for them all. An unchanged figure
    // resizes nothing.
    if (fixed_ || fitted == lists_[0]->BaseCapacity()) return;
    for (const auto& list : lists_) list->SetCapacity(fitted);
}

// ---- The index file's page cache ----

bool TIndexFile::IsPagePosition(PageOffset position) const noexcept {
    // A page offset must be a multiple of 4096, not before the first page, and below the end of
    // file. The end of file includes pages appended in the cache.
    return position.Value % PageSize == 0 && position >= FirstPageOffset && position < GetEndOfFile();
}

void TIndexFile::RaisePagesCorrupt() const {
    RaiseEngineError(ErrIndexPagesCorrupt, FileName());
}

bool TIndexFile::GetPage(PageOffset position, PagePin& page) {
    // The pin is released first, so every false answer leaves the page empty.
    page.Release();
    if (position == NoPage) return false;
    if (!IsPagePosition(position) || CurrentIndex() >= IndexSlotCount) RaisePagesCorrupt();
    page = pages_.Find(CurrentIndex(), position);
    if (page) return true;
    // On a cache miss, when strict change detection is off and BeginRead answers true, nothing is
    // read and the pin stays empty.
    if (!TableOwner().StrictChangeDetection() && TableOwner().BeginRead()) return false;
    page = ReadPage(position);
    if (!page) RaisePagesCorrupt();
    return true;
}

PagePin TIndexFile::FetchPage(PageOffset position) {
    PagePin page;
    // Turns a false from GetPage, for NoPage or the unread miss, into 8965.
    if (!GetPage(position, page)) RaisePagesCorrupt();
    return page;
}

PagePin TIndexFile::ReadPage(PageOffset position) {
    if (!IsPagePosition(position) || CurrentIndex() >= IndexSlotCount) RaisePagesCorrupt();
    return pages_.Read(CurrentIndex(), position);
}

std::size_t TIndexFile::ReadPageImages(std::int64_t offset, std::uint8_t* buffer, std::size_t length,
                                       std::size_t required) {
    const std::size_t got =
        static_cast<std::size_t>(ReadCachedAt(offset, buffer, static_cast<std::int32_t>(length), true));
    if (got >= length) return got;
    // The end of file counts pages appended in a cache and not yet written. Only where no other program
    // writes the file may a page be missing from it, and then it reads as zeros.
    if (!Exclusive() && !TableOwner().TransactionLockHeld()) {
        // A short read is an error only below the required byte count. Otherwise the partial count
        // is handed back to the cache.
        if (got < required) RaiseEngineError(ErrRead, FileName());
        return got;
    }
    std::fill(buffer + got, buffer + length, 0);
    return length;
}

void TIndexFile::WritePageImages(std::int64_t offset, const std::uint8_t* buffer, std::size_t length) {
    WriteAt(offset, buffer, static_cast<std::int32_t>(length));
}

bool TIndexFile::WriteOldestDirtyPage() {
    return CurrentIndex() < IndexSlotCount && pages_.WriteOldestDirty(CurrentIndex());
}

void TIndexFile::EvictPage() {
    if (CurrentIndex() < IndexSlotCount) pages_.List(CurrentIndex()).Evict();
}

bool TIndexFile::FlushPages() {
    return pages_.Flush();
}

void TIndexFile::FreeAllPages() noexcept {
    // Clearing the set-aside entry before the release keeps RepinCurrentPage from taking up a page
    // that is gone.
    currentAside_ = {};
    currentPage_.Release();
    pages_.FreeAll();
}

void TIndexFile::InvalidatePages() {
    currentAside_ = {};
    currentPage_.Release();
    pages_.Invalidate();
}

void TIndexFile::InvalidatePagesWritten(std::span<const JournalRange> ranges) {
    for (const JournalRange& range : ranges) {
        // The pages lie on the page grid from the first page on; the header takes the page before it.
        const std::int64_t first =
            std::max<std::int64_t>(range.Start / PageSize, FirstPageOffset.Value / PageSize);
        const std::int64_t end = (range.End + PageSize - 1) / PageSize;
        if (end > first)
            pages_.InvalidateRun(PageOffset(static_cast<std::uint32_t>(first * PageSize)), end - first);
    }
}

void TIndexFile::UnpinAllPages() noexcept {
    // Only a cursor that held a page before the unpinning gets it back.
    const bool held = static_cast<bool>(currentPage_);
    UnpinEveryPage();
    if (held) RepinCurrentPage();
}

void TIndexFile::UnpinEveryPage() noexcept {
    // The cursor's own pin goes as one pin, before the others are cleared.
    if (const TPage* const current = currentPage_.Get()) {
        // The slot comes from the page's own index number, so the page is taken up from the list
        // that set it aside.
        currentAsideSlot_ = current->Format().IndexNumber;
        currentAside_ = pages_.List(currentAsideSlot_).PutAside(currentPage_);
    }
    pages_.UnpinAll();
}

void TIndexFile::RepinCurrentPage() noexcept {
    const TCache<TPage>::SetAside aside = std::exchange(currentAside_, {});
    // There is nothing to do when nothing was set aside or the cursor already holds a page again.
    // The aside is cleared either way.
    if (aside.entry == nullptr || currentPage_) return;
    currentPage_ = pages_.List(currentAsideSlot_).TakeUp(aside);
}

void TIndexFile::FitPageCaches() noexcept {
    // The primary index and the secondary ones share the budget.
    pages_.FitToFile(GetEndOfFile().Value / PageSize, GetIndexCount() + 1);
}

void TIndexFile::TrimPageCaches() noexcept {
    // Trimming spares the cursor's page, whether it is pinned or set aside.
    pages_.Trim(currentPage_ ? currentPage_.Get() : currentAside_.entry);
}

}  // namespace engine
