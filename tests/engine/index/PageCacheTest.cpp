#include "engine/index/PageCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/EngineError.h"
#include "engine/file/SharedFileLock.h"
#include "engine/index/IndexFile.h"
#include "engine/table/ReadGuard.h"
#include "tests/engine/support/IndexTestTable.h"
#include "tests/engine/support/JournalTable.h"
#include "tests/engine/support/RawTableFile.h"
#include "tests/engine/support/TableFixture.h"

namespace {

namespace fs = std::filesystem;
using namespace enginetest;
using engine::PageOffset;
using engine::PagePin;

// The index file's pages stand for no records: the table lives apart from the clean check.
const std::string Name = "pages/t";
constexpr std::uint32_t P = 4096;

class PageCacheTest : public TableTest {
protected:
    // The table with a 5-byte key, its index file holding the given number of zeroed pages after the header
    // (root nodes), those from the first leaf on leaves; opened shared twice: by the table, and by an index
    // file that records its reads and writes and asks the table double its questions.
    void Make(std::uint32_t pages, std::uint32_t firstLeaf = NoLeaves) {
        fs::create_directories("pages");
        CreateKeyTable(Name, 5, 0);
        std::string idx = ReadBytes(Name + ".IDX") + std::string(pages * P, '\0');
        for (std::uint32_t k = firstLeaf; k <= pages; ++k)
            idx[k * P] = static_cast<char>(engine::PageTypeLeaf);
        PutLE(idx, IndexEndOfFileAt, 4, (pages + 1) * P);
        WriteBytes(Name + ".IDX", idx);
        table_.SetFileName(Name);
        table_.Open();
        file_ = std::make_unique<RecordingIndexFile>(table_, table_, table_.Bitmaps());
        owner_.file = file_.get();
        file_->SetTableOwner(owner_);
        file_->SetFileName(Name);
        file_->Open();
        // The lists as the engine's are for an index file of at most 31 pages: the tests fill them with a few
        // more.
        file_->Pages().SetCapacity(engine::PageCacheCapacity, engine::PageCacheUpperLevels);
        file_->reads.clear();
    }

    PagePin Fetch(std::uint32_t offset) {
        PagePin page;
        EXPECT_TRUE(file_->GetPage(PageOffset(offset), page)) << offset;
        return page;
    }

    engine::TCache<engine::TPage>& List() { return file_->Pages().List(0); }

    static constexpr std::uint32_t NoLeaves = std::numeric_limits<std::uint32_t>::max();

    engine::TDataFile table_;
    FakeTableOwner owner_;
    std::unique_ptr<RecordingIndexFile> file_;
};

TEST_F(PageCacheTest, OnlyPagesOfTheFileAreFetched) {
    Make(3);
    PagePin page;
    EXPECT_FALSE(file_->GetPage(engine::NoPage, page));
    EXPECT_FALSE(page);
    // The end of file, an offset off the grid and the header are no pages, and fetching them reads nothing.
    for (const std::uint32_t offset : {4 * P, 5 * P, P + 1, 100u}) {
        EXPECT_EQ(EngineCode([&] { file_->GetPage(PageOffset(offset), page); }), engine::ErrIndexPagesCorrupt)
            << offset;
    }
    EXPECT_TRUE(file_->reads.empty());
    EXPECT_EQ(file_->GetEndOfFile(), PageOffset(4 * P));
    EXPECT_EQ(file_->Header().HeaderChanged, 0);
    EXPECT_EQ(EngineCode([&] { file_->FetchPage(engine::NoPage); }), engine::ErrIndexPagesCorrupt);
    // A miss begins a read (the double compares the change counter) and reads one page; a hit reads nothing.
    Fetch(2 * P);
    Fetch(2 * P);
    EXPECT_EQ(file_->reads, (std::vector<IndexAccess>{{0, 4}, {2 * P, P}}));
}

TEST_F(PageCacheTest, AnAppendMovesTheEndOfFileWithoutTouchingTheFile) {
    Make(2);
    PagePin page = file_->AllocatePage();
    EXPECT_EQ(page->GetPosition(), PageOffset(3 * P));
    EXPECT_EQ(file_->GetEndOfFile(), PageOffset(4 * P));
    EXPECT_EQ(file_->Header().HeaderChanged, 1);
    EXPECT_FALSE(page->Dirty());
    EXPECT_TRUE(file_->reads.empty());
    EXPECT_TRUE(file_->writes.empty());
}

TEST_F(PageCacheTest, DirtyPagesAreWrittenInAscendingRuns) {
    Make(10);
    for (const std::uint32_t offset : {2 * P, 3 * P, 5 * P, 4 * P, 10 * P}) Fetch(offset)->MarkDirty();
    Fetch(6 * P);
    // A pinned dirty page waits.
    PagePin pinned = Fetch(7 * P);
    pinned->MarkDirty();
    ASSERT_TRUE(file_->FlushPages());
    EXPECT_EQ(file_->writes, (std::vector<IndexAccess>{{2 * P, 4 * P}, {10 * P, P}}));
    EXPECT_FALSE(List().Peek(PageOffset(2 * P))->Dirty());
    EXPECT_TRUE(pinned->Dirty());
    pinned.Release();
    file_->writes.clear();
    EXPECT_TRUE(file_->FlushPages());
    EXPECT_EQ(file_->writes, (std::vector<IndexAccess>{{7 * P, P}}));
    EXPECT_FALSE(file_->FlushPages());
}

TEST_F(PageCacheTest, AFullListWritesItsOldestDirtyPageToMakeRoom) {
    Make(40, 1);
    for (std::uint32_t k = 1; k <= 31; ++k) Fetch(k * P)->MarkDirty();
    Fetch(32 * P);
    EXPECT_EQ(file_->writes, (std::vector<IndexAccess>{{P, P}}));
    EXPECT_EQ(List().Count(), 31);
    EXPECT_EQ(List().Peek(PageOffset(P)), nullptr);
}

TEST_F(PageCacheTest, ThirtyOnePinnedPagesLeaveNoRoomOutsideATransaction) {
    Make(40, 1);
    std::vector<PagePin> pins;
    for (std::uint32_t k = 1; k <= 31; ++k) pins.push_back(Fetch(k * P));
    PagePin page;
    EXPECT_EQ(EngineCode([&] { file_->GetPage(PageOffset(32 * P), page); }), engine::ErrIndexPagesCorrupt);

    // Under the transaction lock the list grows by 64 without writing; a trim goes back to 31 pages and keeps
    // the cursor's current page, the least recently used of them.
    owner_.transaction = true;
    pins[0]->MarkDirty();
    pins.push_back(Fetch(32 * P));
    EXPECT_EQ(List().Capacity(), 31 + 64);
    EXPECT_EQ(List().Count(), 32);
    EXPECT_TRUE(file_->writes.empty());
    file_->SetCurrentPage(std::move(pins[0]));
    pins.clear();
    owner_.transaction = false;
    file_->TrimPageCaches();
    EXPECT_EQ(List().Capacity(), 31);
    EXPECT_EQ(List().Count(), 31);
    ASSERT_TRUE(file_->CurrentPage());
    EXPECT_EQ(file_->CurrentPage()->GetPosition(), PageOffset(P));
    EXPECT_EQ(List().Peek(PageOffset(2 * P)), nullptr);
}

// A list holds 31 pages, and grows to 256 rather than let a page above the leaves go as its least recently
// used; at 256 the leaves go first.
TEST_F(PageCacheTest, PagesAboveTheLeavesStayWhileTheListMayGrowAndOutlastTheLeavesOnceItMayNot) {
    Make(300, 281);
    for (std::uint32_t k = 1; k <= 40; ++k) Fetch(k * P);
    EXPECT_EQ(List().Count(), 40);
    for (std::uint32_t k = 281; k <= 300; ++k) Fetch(k * P);
    EXPECT_EQ(List().Count(), 60);
    for (std::uint32_t k = 1; k <= 300; ++k) {
        if (k <= 40 || k > 280) EXPECT_NE(List().Peek(PageOffset(k * P)), nullptr) << k;
    }
    EXPECT_EQ(
        std::count_if(file_->reads.begin(), file_->reads.end(),
                      [](const IndexAccess& read) { return read.count == static_cast<std::int32_t>(P); }),
        60);
    // Past 256 the leaves go first, then the pages above them by their use.
    for (std::uint32_t k = 41; k <= 280; ++k) Fetch(k * P);
    EXPECT_EQ(List().Count(), engine::PageCacheCapacity + engine::PageCacheUpperLevels);
    for (std::uint32_t k = 281; k <= 300; ++k) EXPECT_EQ(List().Peek(PageOffset(k * P)), nullptr) << k;
    EXPECT_EQ(List().Peek(PageOffset(24 * P)), nullptr);
    EXPECT_NE(List().Peek(PageOffset(25 * P)), nullptr);
    EXPECT_TRUE(file_->writes.empty());
}

// Below its allowance a list keeps a leaf used after the least recently used page above the leaves: an
// operation that goes back and forth between two leaves of one index reads each once.
TEST_F(PageCacheTest, ALeafUsedMoreRecentlyThanAnUpperPageIsNotTheOneToGo) {
    Make(40, 32);
    for (std::uint32_t k = 1; k <= 31; ++k) Fetch(k * P);
    Fetch(32 * P);
    Fetch(33 * P);
    Fetch(32 * P);
    EXPECT_EQ(List().Count(), 33);
    EXPECT_EQ(
        std::count_if(file_->reads.begin(), file_->reads.end(),
                      [](const IndexAccess& read) { return read.count == static_cast<std::int32_t>(P); }),
        33);
}

TEST_F(PageCacheTest, UnpinningAllKeepsTheCurrentPagesOwnPin) {
    Make(3);
    PagePin held = Fetch(P);
    file_->SetCurrentPage(Fetch(2 * P));
    file_->UnpinAllPages();
    EXPECT_EQ(List().Peek(PageOffset(P))->PinCount(), 0);
    EXPECT_EQ(file_->CurrentPage()->PinCount(), 1);
    held = PagePin();
    EXPECT_EQ(file_->CurrentPage()->PinCount(), 1);
    file_->CurrentPage().Release();
    EXPECT_EQ(List().Peek(PageOffset(2 * P))->PinCount(), 0);
}

TEST_F(PageCacheTest, UnpinningEveryPageLetsAFlushWriteTheCurrentPageAndRepinningKeepsIt) {
    Make(40, 1);
    file_->SetCurrentPage(Fetch(2 * P));
    file_->CurrentPage()->MarkDirty();
    file_->UnpinEveryPage();
    EXPECT_FALSE(file_->CurrentPage());
    EXPECT_EQ(List().Peek(PageOffset(2 * P))->PinCount(), 0);
    ASSERT_TRUE(file_->FlushPages());
    EXPECT_EQ(file_->writes, (std::vector<IndexAccess>{{2 * P, P}}));
    file_->RepinCurrentPage();
    ASSERT_TRUE(file_->CurrentPage());
    EXPECT_EQ(file_->CurrentPage()->PinCount(), 1);
    // More pages than the list holds pass the cursor's page by.
    for (std::uint32_t k = 3; k <= 40; ++k) Fetch(k * P);
    ASSERT_TRUE(file_->CurrentPage());
    EXPECT_EQ(file_->CurrentPage()->GetPosition(), PageOffset(2 * P));

    // Evicted while it was unpinned, the page is not the cursor's any more: nothing is pinned again.
    file_->UnpinEveryPage();
    for (std::uint32_t k = 3; k <= 40; ++k) Fetch(k * P);
    ASSERT_EQ(List().Peek(PageOffset(2 * P)), nullptr);
    file_->RepinCurrentPage();
    EXPECT_FALSE(file_->CurrentPage());
}

TEST_F(PageCacheTest, TheContiguousRunFollowsTheCurrentLeafsRecordNumbers) {
    Make(3);
    EXPECT_EQ(file_->GetContiguousRunLength(100, 1), 1u);
    file_->SetCurrentPage(Fetch(P));
    PagePin& leaf = file_->CurrentPage();
    leaf->SetPageType(engine::PageTypeLeaf);
    EXPECT_EQ(EngineCode([&] { file_->GetContiguousRunLength(100, 1); }), engine::ErrIndexPagesCorrupt);
    const std::uint32_t records[] = {4, 5, 6, 8, 9};
    for (std::size_t i = 0; i < std::size(records); ++i)
        leaf->InsertEntry(i, TreeKey(5, static_cast<std::uint32_t>(i + 1)), records[i]);
    struct Case {
        std::uint16_t cursor;
        std::uint32_t max;
        int direction;
        std::uint32_t run;
    };
    // Never past a gap in the record numbers, the page's end or the most asked for.
    for (const Case c : {Case{2, 100, 1, 2}, Case{2, 100, 2, 2}, Case{2, 1, 1, 1}, Case{4, 100, 1, 2},
                         Case{4, 100, 2, 1}, Case{1, 100, 2, 1}, Case{3, 2, 2, 2}}) {
        leaf->UpdateCursor = c.cursor;
        EXPECT_EQ(file_->GetContiguousRunLength(c.max, c.direction), c.run) << c.cursor << ' ' << c.direction;
    }
}

TEST_F(PageCacheTest, AMissAfterAnotherProgramsWriteReportsTheChangeWithEveryPageEmptied) {
    Make(3);
    PagePin held = Fetch(P);
    Fetch(2 * P);
    table_.IndexFile().WriteHeader(true);
    PagePin page;
    EXPECT_FALSE(file_->GetPage(PageOffset(3 * P), page));
    EXPECT_FALSE(page);
    EXPECT_FALSE(held);
    List().ForEach([](const engine::TPage& p) { EXPECT_EQ(p.GetPosition(), engine::NoPage); });
    // The next operation starts again and reads the pages anew.
    EXPECT_TRUE(file_->GetPage(PageOffset(P), page));
    // With strict change detection the counters were compared before the operation: a miss asks nothing.
    owner_.strict = true;
    const int asked = owner_.beginReads;
    table_.IndexFile().WriteHeader(true);
    EXPECT_TRUE(file_->GetPage(PageOffset(2 * P), page));
    EXPECT_EQ(owner_.beginReads, asked);
}

TEST_F(PageCacheTest, APageMissingFromTheFileIsAnErrorOnlyWhereOthersWriteIt) {
    Make(2);
    // The end of file counts a page the file does not hold yet (cut after the open, which refuses a file
    // shorter than its end of file).
    PatchFile(Name + ".IDX", IndexEndOfFileAt, 4, 4 * P);
    std::filesystem::resize_file(Name + ".IDX", 4 * P);
    file_->Close();
    file_->Open();
    std::filesystem::resize_file(Name + ".IDX", 3 * P);
    PagePin page;
    EXPECT_EQ(EngineCode([&] { file_->GetPage(PageOffset(3 * P), page); }), engine::ErrRead);
    EXPECT_EQ(List().Peek(PageOffset(3 * P)), nullptr);
    owner_.transaction = true;
    EXPECT_TRUE(file_->GetPage(PageOffset(3 * P), page));
    EXPECT_EQ(page->Count(), 0);
}

TEST_F(PageCacheTest, ADamagedPageIsRefusedAndNotKept) {
    Make(2);
    PatchFile(Name + ".IDX", 2 * P, 1, 9);
    PagePin page;
    EXPECT_EQ(EngineCode([&] { file_->GetPage(PageOffset(2 * P), page); }), engine::ErrIndexPagesCorrupt);
    EXPECT_EQ(List().Peek(PageOffset(2 * P)), nullptr);
    PatchFile(Name + ".IDX", 2 * P, 1, engine::PageTypeLeaf);
    EXPECT_EQ(Fetch(2 * P)->PageType(), engine::PageTypeLeaf);
}

TEST_F(PageCacheTest, CloseForgetsTheLocksAndFreesThePages) {
    Make(2);
    Fetch(P)->MarkDirty();
    RecordingIndexFile other(table_, table_, table_.Bitmaps());
    other.SetFileName(Name);
    other.Open();
    engine::LockRetryPolicy noRetry;
    noRetry.Retries = 0;
    file_->Locks().SetRetryPolicy(noRetry);
    other.Locks().SetRetryPolicy(noRetry);
    ASSERT_TRUE(other.LockRead());
    EXPECT_FALSE(file_->LockWrite());
    EXPECT_TRUE(other.UnlockRead());
    EXPECT_TRUE(file_->LockWrite());
    EXPECT_FALSE(other.LockRead());
    file_->Close();
    EXPECT_FALSE(file_->Locks().WriteHeld());
    EXPECT_EQ(List().Count(), 0);
    EXPECT_TRUE(file_->writes.empty());
    EXPECT_TRUE(other.LockRead());
}

TEST_F(PageCacheTest, ATableSizesItsListsFromTheFileExclusiveOrShared) {
    struct Case {
        std::uint32_t pages;
        bool exclusive;
        int capacity;
    };
    // The header page counts with the pages after it.
    for (const Case c : {Case{10, true, engine::PageCacheCapacity}, Case{99, true, 100}, Case{99, false, 100},
                         Case{2000, true, 2001}, Case{2000, false, 2001},
                         Case{4200, true, engine::TPageCache::FittedCeiling(2)}}) {
        fs::remove_all("pages");
        fs::create_directories("pages");
        CreateKeyTable(Name, 5, 0);
        std::string idx = ReadBytes(Name + ".IDX") + std::string(c.pages * P, '\0');
        PutLE(idx, IndexEndOfFileAt, 4, (c.pages + 1) * P);
        WriteBytes(Name + ".IDX", idx);
        engine::TDataFile table;
        table.SetFileName(Name);
        table.SetExclusive(c.exclusive);
        table.Open();
        EXPECT_EQ(table.IndexFile().Pages().List(0).Capacity(), c.capacity) << c.pages;
        EXPECT_EQ(table.IndexFile().Pages().List(3).BaseCapacity(), c.capacity) << c.pages;
    }
}

// A shared handle fits its lists again whenever it reads the index file's header anew: after another
// program grew the file past 31 pages, its next look at the table gives the lists room for them.
TEST_F(PageCacheTest, AnotherProgramsGrowthIsFittedAtTheNextLook) {
    fs::create_directories("grow");
    journaltable::CreateJournalTable("grow/t");
    engine::TDataFile reader;
    engine::TDataFile writer;
    journaltable::OpenTable(reader, "grow/t", false);
    journaltable::OpenTable(writer, "grow/t", false);
    ASSERT_EQ(reader.IndexFile().Pages().List(0).BaseCapacity(), engine::PageCacheCapacity);
    for (std::int32_t code = 0; writer.IndexFile().GetEndOfFile().Value < 40 * P; ++code)
        journaltable::InsertRow(writer, code, "name " + std::to_string(code * 7919 % 100000), "");
    const auto pages = static_cast<int>(writer.IndexFile().GetEndOfFile().Value / P);
    EXPECT_EQ(reader.IndexFile().Pages().List(0).BaseCapacity(), engine::PageCacheCapacity);
    {
        engine::TReadGuard read(reader);
        read.Begin();
        read.End();
    }
    EXPECT_EQ(reader.IndexFile().Pages().List(0).BaseCapacity(), pages);
    EXPECT_EQ(reader.IndexFile().Pages().List(1).BaseCapacity(), pages);
}

TEST(PageCacheCeiling, TheIndexesShareTheBudgetAndNoListGetsLessThanBefore) {
    struct Case {
        int indexes;
        int ceiling;
    };
    // A primary index alone, the key table's two, the benchmark's four, and more than eight.
    for (const Case c : {Case{0, 8192}, Case{1, 8192}, Case{2, 4096}, Case{4, 2048}, Case{5, 1638},
                         Case{9, 1024}, Case{64, 1024}}) {
        EXPECT_EQ(engine::TPageCache::FittedCeiling(c.indexes), c.ceiling) << c.indexes;
    }
}

}  // namespace
