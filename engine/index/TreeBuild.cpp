// TIndexFile::BuildTree: an empty index's whole tree built bottom up from its keys in one pass, for a table
// filled with many records at once (declared in IndexFile.h).
//
// Inserting the keys one by one descends the tree, checks its room and splits pages for every key; here each
// page is written once, full, and each node entry once. The tree that results is one the row-by-row inserts
// could have left: the same page format, counts, first keys and sibling links, every non-root page of a node
// or an uncompressed leaf at least half full.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

#include "engine/base/EngineError.h"
#include "engine/index/IndexFile.h"

namespace engine {

namespace {

// A page of a level once it is laid out: what its parent's entry for it holds.
struct LaidPage {
    PageOffset Position;
    std::vector<std::uint8_t> FirstKey;
    std::uint32_t Total = 0;
};

LaidPage Describe(const TPage& page) {
    const std::span<const std::uint8_t> first = page.Key(0);
    return {page.GetPosition(), {first.begin(), first.end()}, page.KeyTotal()};
}

// One level of the tree in the making, left to right: entries go into the page at the end until it is full,
// then into a new page linked after it. Only the last two pages are held; the cache writes the others when
// it needs their room.
class LevelBuilder {
public:
    LevelBuilder(TIndexFile& file, bool leaf) : file_(file), leaf_(leaf) {}

    void Add(const std::uint8_t* key, std::uint32_t pointer, std::uint32_t count) {
        const std::span<const std::uint8_t> bytes(key, file_.CurrentSettings().KeyLength);
        if (!current_) Open();
        // The pin finds its page through the cache on every use: once here.
        TPage* page = &*current_;
        const std::size_t at = page->Count();
        page->InsertEntry(at, bytes, pointer, count);
        if (page->IsCompressedLeaf()) {
            page->ComputeCompression(at, at);
            if (page->EncodedSize() <= PageEntryRoom) return;
            // The entry passes the leaf's room: it opens the next leaf instead. A single entry always fits,
            // as the capacity rule of an uncompressed leaf already lets one in.
            page->RemoveEntry(at);
            page->ComputeCompression(at, at);
            Close();
            Open();
            page = &*current_;
            page->InsertEntry(0, bytes, pointer, count);
            page->ComputeCompression(0, 0);
            return;
        }
        if (page->Count() == page->Capacity()) Close();
    }

    // The level's pages, the last one shared with the one before it when it is below half (a compressed
    // leaf has no such floor: the engine's own deletes leave them as they are too).
    std::vector<LaidPage> Finish() {
        if (current_) Close();
        if (pages_.size() >= 2 && !held_->IsCompressedLeaf() && held_->Count() < held_->Capacity() / 2) {
            PagePin prior = file_.FetchPage(pages_[pages_.size() - 2].Position);
            const std::size_t priorCount = prior->Count();
            const std::size_t total = priorCount + held_->Count();
            // As the engine's redistribution shares them: the earlier page keeps the larger half.
            const std::size_t keep = total - total / 2;
            held_->TakeEntries(*prior, keep, priorCount - keep, 0);
            prior->ComputeCompression();
            held_->ComputeCompression();
            pages_[pages_.size() - 2] = Describe(*prior);
            pages_.back() = Describe(*held_);
        }
        if (pages_.size() == 1) held_->SetPageType(leaf_ ? PageTypeRootLeaf : PageTypeRootNode);
        held_.Release();
        return std::move(pages_);
    }

private:
    void Open() {
        current_ = file_.AllocatePage();
        current_->SetPageType(leaf_ ? PageTypeLeaf : PageTypeNode);
        current_->ReserveEntries(current_->Capacity());
        if (held_) {
            current_->SetPrior(held_->GetPosition());
            held_->SetNext(current_->GetPosition());
        }
    }

    void Close() {
        pages_.push_back(Describe(*current_));
        held_ = std::move(current_);
    }

    TIndexFile& file_;
    bool leaf_;
    PagePin current_;
    // The last page closed: the next one links to it, and the level's end may share with it.
    PagePin held_;
    std::vector<LaidPage> pages_;
};

// The most pages a tree of the keys can take: every leaf but the last holds at least as many entries as an
// uncompressed one may (a compressed entry never takes more room), every node but the last its capacity.
// The sizes are those of TPage::Capacity: an uncompressed leaf entry takes K + 6 of the page's room, a node
// entry K + 10.
std::uint64_t MostPages(std::size_t keys, std::size_t keyLength) {
    const std::size_t perLeaf = std::max<std::size_t>(1, PageEntryRoom / (keyLength + 6));
    const std::size_t perNode = std::max<std::size_t>(2, PageEntryRoom / (keyLength + 10));
    std::uint64_t total = 0;
    std::uint64_t level = (keys + perLeaf - 1) / perLeaf;
    total += level;
    while (level > 1) {
        level = (level + perNode - 1) / perNode;
        total += level;
    }
    return total;
}

// Sorts the keys' numbers into byte order (reversed when descending), equal keys by number. Most
// comparisons end on the first eight bytes, held beside each number as one big-endian word, so that the sort
// seldom reaches the keys themselves.
void SortByBytes(const TTreeKeys& keys, bool descending, std::vector<std::uint32_t>& sorted) {
    struct Item {
        std::uint64_t Prefix;
        std::uint32_t Number;
    };
    const std::size_t length = keys.KeyLength();
    std::vector<Item> items(sorted.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::uint8_t* const key = keys.Key(sorted[i]);
        std::uint64_t prefix = 0;
        for (std::size_t b = 0; b < sizeof prefix; ++b) prefix = (prefix << 8) | (b < length ? key[b] : 0u);
        items[i] = {prefix, sorted[i]};
    }
    std::sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
        int order = a.Prefix < b.Prefix ? -1 : a.Prefix > b.Prefix ? 1 : 0;
        if (order == 0 && length > sizeof a.Prefix) {
            order = std::memcmp(keys.Key(a.Number) + sizeof a.Prefix, keys.Key(b.Number) + sizeof a.Prefix,
                                length - sizeof a.Prefix);
        }
        if (order == 0) return a.Number < b.Number;
        return descending ? order > 0 : order < 0;
    });
    for (std::size_t i = 0; i < items.size(); ++i) sorted[i] = items[i].Number;
}

}  // namespace

void TIndexFile::BuildTree(const TTreeKeys& keys) {
    if (current_ >= IndexSlotCount) return;
    if (GetRootPosition() != NoPage || keys.KeyLength() != settings_.KeyLength) RaisePagesCorrupt();
    const std::size_t count = keys.Count();
    if (count == 0) return;
    if (!CanAppendPages(MostPages(count, settings_.KeyLength))) {
        RaiseEngineError(ErrFileFull, TableOwner().TableFileName());
    }

    // The keys in the index's order, equal keys in the order they came, as inserts one after another place
    // each behind the equal ones before it. Keys that come in order (a rising record number or ID) need no
    // sort.
    const TKeyOrder& order = KeyOrderOf(current_);
    const std::size_t length = settings_.KeyLength;
    const bool descending = settings_.Descending != 0;
    std::vector<std::uint32_t> sorted(count);
    std::iota(sorted.begin(), sorted.end(), 0u);
    const auto before = [&](std::uint32_t a, std::uint32_t b) {
        return order.Compare(keys.Key(a), keys.Key(b), length, descending) < 0;
    };
    // Under the bytes' order the check compares the bytes themselves.
    const bool inOrder =
        order.ByteOrder() ? std::is_sorted(sorted.begin(), sorted.end(),
                                           [&](std::uint32_t a, std::uint32_t b) {
                                               const int bytes = std::memcmp(keys.Key(a), keys.Key(b), length);
                                               return descending ? bytes > 0 : bytes < 0;
                                           })
                          : std::is_sorted(sorted.begin(), sorted.end(), before);
    if (!inOrder) {
        if (order.ByteOrder()) {
            SortByBytes(keys, descending, sorted);
        } else {
            std::stable_sort(sorted.begin(), sorted.end(), before);
        }
    }

    LevelBuilder leaves(*this, true);
    for (const std::uint32_t i : sorted) leaves.Add(keys.Key(i), keys.Record(i).Value, 0);
    std::vector<LaidPage> level = leaves.Finish();
    while (level.size() > 1) {
        LevelBuilder nodes(*this, false);
        for (const LaidPage& page : level) nodes.Add(page.FirstKey.data(), page.Position.Value, page.Total);
        level = nodes.Finish();
    }
    SetRootPosition(level.front().Position);
}

}  // namespace engine
