/*
 * Checks the record bitmaps a TDataFile keeps while filters are in play: a live bitmap of
 * undeleted slots, a visible bitmap of slots that pass every active filter and any range, and the
 * visible count behind GetRecordCount. Most tests create table "f" through Build (CODE 1 .. n in
 * slots 1 .. n, then some slots deleted) and put expression, blob or callback filters on handle a.
 * They then compare navigation, the count and the bitmaps with Scan, which evaluates the same
 * expression over every live slot directly. Handle b, on the same file, is opened only where
 * another writer must change the table under a. Expression trees are handed to filters as raw
 * pointers, so tests that also scan build a second copy of each condition.
 */
#include "engine/table/RecordBitmaps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/base/Bitmap.h"
#include "engine/base/EngineErrorCodes.h"
#include "engine/base/FileBytes.h"
#include "engine/expr/ExprEvaluator.h"
#include "engine/index/IndexFile.h"
#include "engine/table/DataFile.h"
#include "engine/table/Record.h"
#include "tests/engine/support/ExprBuilders.h"
#include "tests/engine/support/FilterBlobBuilder.h"
#include "tests/engine/support/RecordImages.h"
#include "tests/engine/support/TableFixture.h"

namespace {

namespace fs = std::filesystem;
using namespace enginetest;
using engine::SlotNumber;
using engine::TDataFile;
using engine::TFilter;
using exprtest::Binary;
using exprtest::Column;
using exprtest::Const;
using exprtest::Int;
using Records = std::vector<std::uint32_t>;

// "f": ID (autoincrement), CODE (the primary index, or none), NAME ("ByName"), PAD (a wide field, so that a
// read-ahead covers about a hundred records), NAME again descending ("Down").
constexpr std::uint16_t IdField = 1;
constexpr std::uint16_t CodeField = 2;
constexpr std::uint16_t NameField = 3;
constexpr std::uint16_t PadField = 4;
// Index numbers are positions in the vector CreateF builds: 0 the CODE (or key-less) index, 1
// ByName, 2 Down.
constexpr int ByName = 1;
constexpr int Down = 2;

void CreateF(bool primary) {
    std::vector<engine::TFieldDesc> fields = {AutoIncDef(IdField, "ID"),
                                              FieldDef(CodeField, "CODE", engine::FieldTypeInteger),
                                              FieldDef(NameField, "NAME", engine::FieldTypeString, 20),
                                              FieldDef(PadField, "PAD", engine::FieldTypeString, 250)};
    engine::TIndexDescriptor down = IndexDef("Down", {NameField});
    // Down holds the same NAME keys as ByName in reverse, which is why range tests on it give the
    // larger key as the start.
    down.Descending = 1;
    std::vector<engine::TIndexDescriptor> indexes = {IndexDef("", {CodeField}),
                                                     IndexDef("ByName", {NameField}), down};
    TableOptions options;
    if (!primary) {
        // Without a primary index the first descriptor keeps its place but names no field, and
        // allowNoPrimary lets the table be created that way; ByName and Down keep numbers 1 and 2.
        indexes[0] = IndexDef("", {});
        options.allowNoPrimary = true;
    }
    CreateTable("f", fields, indexes, options);
}

void OpenF(TDataFile& table, bool exclusive = false) {
    table.SetFileName("f");
    table.SetExclusive(exclusive);
    table.Open();
}

// NAME "n" + three digits, so that name order is code order.
std::string NameOf(std::int32_t code) {
    std::string digits = std::to_string(code);
    // Codes below 100 get leading zeros: 7 gives "n007", 42 gives "n042"; codes of three or more
    // digits are used as they are, so 640 gives "n640".
    return "n" + std::string(digits.size() < 3 ? 3 - digits.size() : 0, '0') + digits;
}

SlotNumber Add(TDataFile& table, std::int32_t code) {
    // Only CODE and NAME are set; ID is left to the autoincrement field, and the returned slot is
    // wherever the engine placed the record.
    return Insert(table, {{CodeField, I32(code)}, {NameField, Str(NameOf(code))}});
}

std::int32_t CodeOf(const TDataFile& table, std::span<const std::uint8_t> image) {
    std::array<std::uint8_t, 4> value{};
    // A nonzero answer from GetField is taken as no value and yields code 0; otherwise the four
    // stored bytes are read as an unsigned word and reinterpreted as signed.
    if (table.GetField(false, CodeField, image, value)) return 0;
    return static_cast<std::int32_t>(engine::LoadU32(value.data()));
}

// The records navigation visits, first to last, by slot number.
Records Visit(TDataFile& table) {
    Records records;
    // Each walk starts from the beginning of the current order, so the result follows that order;
    // callers compare it with slot lists through Sorted unless the order is known to be slot
    // order.
    table.SetToBegin();
    while (table.GetNextRecord() == 0) records.push_back(table.CurrentRecord()->RecordNumber().Value);
    return records;
}

Records Sorted(Records records) {
    std::sort(records.begin(), records.end());
    return records;
}

Records SetBits(const std::vector<std::uint8_t>& bits) {
    Records records;
    // Bit r stands for slot r, tested from 1 through eight times the byte count, so the answer
    // comes out ascending: a two-byte bitmap is read for slots 1 .. 16.
    for (std::uint32_t r = 1; r <= bits.size() * 8; ++r)
        if (engine::BitmapTestBit(r, bits.data())) records.push_back(r);
    return records;
}

// CODE <= limit.
engine::TExprNode* AtMost(std::int32_t limit) {
    // The tree is released to the caller, who hands it to a filter or wraps it in a unique_ptr; a
    // filter takes over the tree it is given, so a condition used both to filter and to scan is
    // built twice.
    return Binary(engine::opLessEqual, Column(CodeField, Int(0)), Const(Int(limit))).release();
}

// The scan: EvaluateExpr over every live slot whose CODE lies in low .. high.
Records Scan(TDataFile& table, const engine::TExprNode& tree, std::int32_t low = INT32_MIN,
             std::int32_t high = INT32_MAX) {
    Records records;
    // The guard is begun before the first GetRecord and ended only after the last, so every slot
    // is fetched within the same read.
    engine::TReadGuard read(table);
    read.Begin();
    // Slots run from 1 to the physical record count, deleted ones included, so the result is
    // ascending by slot, which set_intersection in the interval tests relies on.
    for (std::uint32_t slot = 1; slot <= table.GetPhysicalRecordCount(); ++slot) {
        engine::RecordPin record;
        // A failed fetch is repeated inside EXPECT_TRUE so that the test reports it.
        if (!table.GetRecord(SlotNumber(slot), false, false, 1, record)) {
            EXPECT_TRUE(table.GetRecord(SlotNumber(slot), false, false, 1, record));
        }
        // A nonzero status marks a slot without a live record, such as a deleted one; it is
        // skipped before the condition is evaluated.
        if (record->Status() != 0) continue;
        std::span<const std::uint8_t> image = record->Image();
        const std::int32_t code = CodeOf(table, image);
        // The CODE bounds mirror a range set on the handle: NameOf keeps names in code order, so a
        // NAME range from NameOf(low) to NameOf(high) covers the same records for the codes these
        // tests use.
        if (code < low || code > high) continue;
        // The result starts as a copy of the tree's own value and is filled by EvaluateExpr, which
        // reads columns from the image through GetColumnValue.
        engine::ExprValue result = tree.Value;
        engine::EvaluateExpr(tree, &image, &table, engine::GetColumnValue, 0, 0, result);
        if (result.IsTrue()) records.push_back(slot);
    }
    read.End();
    return records;
}

class RecordBitmapsTest : public TableTest {
protected:
    // The slot current, the cursor on it in every order.
    void GoTo(std::uint32_t slot) {
        GoToSlot(a, SlotNumber(slot));
        // In natural order the index file's own position is moved to the slot as well, so the next
        // or prior move starts from there; in a key order GoToSlot alone places the cursor.
        if (a.IndexFile().NaturalOrder()) a.IndexFile().GotoRecordNumber(slot);
    }
    // n records of CODE 1 .. n in slots 1 .. n, then the slots deleted.
    void Build(bool primary, int n, const Records& deleted, bool exclusive = false) {
        CreateF(primary);
        OpenF(a, exclusive);
        for (int code = 1; code <= n; ++code) Add(a, code);
        // Deletion follows all inserts, so the deleted slots are exactly the numbers given; later
        // inserts may take them again, as the upkeep tests show with a primary index.
        for (std::uint32_t slot : deleted) DeleteSlot(a, SlotNumber(slot));
    }
    TFilter* Filter(engine::TExprNode* tree) {
        TFilter* handle = nullptr;
        // Fourth argument false: the filter is not and-earlier. It is added inactive and receives
        // the tree.
        EXPECT_EQ(a.AddFilter(nullptr, {}, handle, false, nullptr, true, tree), 0);
        return handle;
    }
    TFilter* Activated(engine::TExprNode* tree) {
        TFilter* handle = Filter(tree);
        EXPECT_EQ(a.ActivateFilter(handle), 0);
        return handle;
    }
    // Navigation and the count match the scan of the condition.
    void ExpectScan(const engine::TExprNode& tree, std::int32_t low = INT32_MIN,
                    std::int32_t high = INT32_MAX) {
        // Scan and navigation share the bounds, so under a range the caller passes the codes it
        // spans; without one the full int range admits every live slot.
        const Records scan = Scan(a, tree, low, high);
        EXPECT_EQ(Sorted(Visit(a)), scan);
        EXPECT_EQ(a.GetRecordCount(), static_cast<std::int32_t>(scan.size()));
    }
    TDataFile a;
    TDataFile b;
};

// ---- The fixture of ten slots, and its sizes around a byte ----

TEST_F(RecordBitmapsTest, TenSlotsWithTwoDeletedAndAFilterOnOneToFive) {
    // Live marks every undeleted slot whatever the filter; Visible is Live narrowed by CODE <= 5,
    // so 6, 8, 9 and 10 are live yet hidden and the count is 4.
    Build(true, 10, {3, 7});
    Activated(AtMost(5));
    const engine::TRecordBitmaps& bitmaps = a.Bitmaps();
    EXPECT_EQ(SetBits(bitmaps.Live()), (Records{1, 2, 4, 5, 6, 8, 9, 10}));
    EXPECT_EQ(SetBits(bitmaps.Visible()), (Records{1, 2, 4, 5}));
    EXPECT_EQ(bitmaps.VisibleCount(), 4u);
    EXPECT_EQ(a.GetRecordCount(), 4);
    EXPECT_EQ(Visit(a), (Records{1, 2, 4, 5}));
}

// More deleted than live records: the live records are marked directly instead of inverting the deleted.
TEST_F(RecordBitmapsTest, MostlyDeletedTablesMarkTheLiveRecordsDirectly) {
    // Three live slots against seven deleted; the filter passes every code, so Live and navigation
    // both give 4, 7, 10.
    Build(true, 10, {1, 2, 3, 5, 6, 8, 9});
    Activated(AtMost(100));
    EXPECT_EQ(SetBits(a.Bitmaps().Live()), (Records{4, 7, 10}));
    EXPECT_EQ(Visit(a), (Records{4, 7, 10}));
}

class RecordBitmapsSizesTest : public RecordBitmapsTest,
                               public ::testing::WithParamInterface<std::tuple<bool, int>> {};

TEST_P(RecordBitmapsSizesTest, TheFirstAndLastSlotDeletedStayHiddenInEveryOrder) {
    const auto [primary, n] = GetParam();
    // The first and last slots sit at the bitmap's edges; for n = 9 the live slots are 2 .. 8 and
    // CODE <= 7 leaves 2 .. 7 visible. The sizes 7, 8, 9, 16, 17 put the last slot on either side
    // of a multiple of eight.
    Build(primary, n, {1, static_cast<std::uint32_t>(n)});
    // The filter takes its own tree, so the scan keeps a separate tree of the same condition.
    const std::unique_ptr<engine::TExprNode> tree(AtMost(n - 2));
    Activated(AtMost(n - 2));
    ExpectScan(*tree);
    const engine::TRecordBitmaps& bitmaps = a.Bitmaps();
    Records live;
    for (int slot = 2; slot < n; ++slot) live.push_back(static_cast<std::uint32_t>(slot));
    EXPECT_EQ(SetBits(bitmaps.Live()), live);
    // Each change of order must keep both deleted edge slots out of navigation and the count.
    for (int index : {255, ByName, Down, 0}) {
        SCOPED_TRACE(index);
        a.SetIndexNumber(index);
        ExpectScan(*tree);
    }
}

// Both primary settings times five sizes give ten instantiations.
INSTANTIATE_TEST_SUITE_P(AroundAByte, RecordBitmapsSizesTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(7, 8, 9, 16, 17)));

// ---- Upkeep after this handle's writes ----

class RecordBitmapsUpkeepTest : public RecordBitmapsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RecordBitmapsUpkeepTest, WritesKeepTheVisibleRecordsAndTheCount) {
    // Slot 3 deleted and CODE <= 5 leave slots 1, 2, 4, 5 visible, hence the count of 4.
    Build(GetParam(), 10, {3});
    const std::unique_ptr<engine::TExprNode> tree(AtMost(5));
    Activated(AtMost(5));
    ASSERT_EQ(a.GetRecordCount(), 4);

    // An insert that fails the filter stays hidden.
    Add(a, 50);
    // It takes the deleted slot; without a primary index it is appended.
    const SlotNumber hidden(GetParam() ? 3 : 11);
    // The new record's live bit is set though it stays out of the visible records and the count.
    EXPECT_TRUE(engine::BitmapTestBit(hidden.Value, a.Bitmaps().Live().data()));
    EXPECT_EQ(a.GetRecordCount(), 4);
    ExpectScan(*tree);

    // A modify that makes a record fail hides it.
    GoTo(2);
    std::vector<std::uint8_t> image(a.GetRecordBufferSize());
    ASSERT_EQ(a.GetCurrentRecord(image, false), 0);
    // CODE 60 fails CODE <= 5, so slot 2 leaves the visible records and the count drops from 4 to
    // 3.
    a.SetField(false, CodeField, image, std::span<const std::uint8_t>(I32(60)));
    a.ModifyRecord(image, true, true);
    EXPECT_EQ(a.GetRecordCount(), 3);
    ExpectScan(*tree);

    // Deleting a hidden record keeps the count.
    GoToSlot(a, hidden);
    // The record of CODE 50 was never counted, so its deletion leaves the count at 3.
    a.DeleteRecord(true);
    EXPECT_EQ(a.GetRecordCount(), 3);

    // Deleting the current record lowers the count at once, and no move lands on it.
    GoTo(4);
    a.DeleteRecord(true);
    EXPECT_EQ(a.GetRecordCount(), 2);
    // Only 1 and 5 remain of 1, 2, 4, 5; the forward walk and the backward one below must both
    // skip slot 4.
    EXPECT_EQ(Visit(a), (Records{1, 5}));
    a.SetToEnd();
    Records back;
    while (a.GetPriorRecord() == 0) back.push_back(a.CurrentRecord()->RecordNumber().Value);
    EXPECT_EQ(Sorted(back), (Records{1, 5}));
    ExpectScan(*tree);
}

// Deleted records stay gone after every rebuild: a refresh, an index switch, another filter's activation and
// another handle's insert.
TEST_P(RecordBitmapsUpkeepTest, DeletedRecordsStayGoneAfterEveryRebuild) {
    // Nine live records with codes up to 12 all pass CODE <= 100; each rebuild that follows must
    // leave slots 3, 7 and 12 hidden.
    Build(GetParam(), 12, {3, 7, 12});
    OpenF(b);
    const std::unique_ptr<engine::TExprNode> tree(AtMost(100));
    Activated(AtMost(100));
    ExpectScan(*tree);
    a.RefreshBitmaps();
    ExpectScan(*tree);
    a.SetIndexNumber(ByName);
    ExpectScan(*tree);
    a.SetIndexNumber(255);
    ExpectScan(*tree);
    // A second active filter that every record passes forces a rebuild without changing the
    // visible set.
    Activated(Binary(engine::opGreaterEqual, Column(CodeField, Int(0)), Const(Int(0))).release());
    ExpectScan(*tree);
    // Handle b's insert reaches a only through Refresh; CODE 13 passes both filters, so the count
    // goes from 9 to 10 wherever the record lands.
    Add(b, 13);
    a.Refresh();
    ExpectScan(*tree);
    EXPECT_EQ(a.GetRecordCount(), 10);
}

// Natural order without any filter: deleted slots are not visited, after a rebuild either.
TEST_P(RecordBitmapsUpkeepTest, NaturalOrderSkipsDeletedSlots) {
    // Nine slots less 2 and 9 leave seven; deleting slot 5 leaves six, and navigation must skip it
    // with no further refresh.
    Build(GetParam(), 9, {2, 9});
    a.SetIndexNumber(255);
    EXPECT_EQ(Visit(a), (Records{1, 3, 4, 5, 6, 7, 8}));
    a.RefreshBitmaps();
    EXPECT_EQ(a.GetRecordCount(), 7);
    GoTo(5);
    a.DeleteRecord(true);
    EXPECT_EQ(Visit(a), (Records{1, 3, 4, 6, 7, 8}));
    EXPECT_EQ(a.GetRecordCount(), 6);
}

// The name generator turns the bool into a readable suffix for each instantiation.
INSTANTIATE_TEST_SUITE_P(WithAndWithoutPrimaryIndex, RecordBitmapsUpkeepTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Primary" : "NoPrimary";
                         });

// ---- Ranges ----

TEST_F(RecordBitmapsTest, RangesOverMoreAndLessThanHalfTheKeysEqualTheScan) {
    // Forty records less slots 5, 17 and 30; the filter passes every code, so only the range
    // narrows the visible records.
    Build(true, 40, {5, 17, 30});
    const std::unique_ptr<engine::TExprNode> tree(AtMost(1000));
    Activated(AtMost(1000));
    struct Case {
        int index;
        std::int32_t low, high;
    };
    // Each order gets a range over a few keys and one over more than half; on Down, which runs
    // descending, the start key is the larger, and min and max turn the pair back into CODE bounds
    // for the scan.
    for (const Case& c : {Case{0, 3, 8}, Case{0, 2, 39}, Case{ByName, 10, 12}, Case{ByName, 1, 38},
                          Case{Down, 25, 20}, Case{Down, 39, 2}}) {
        SCOPED_TRACE(std::to_string(c.index) + " " + std::to_string(c.low));
        a.SetIndexNumber(c.index);
        // The key images set both CODE and NAME, so the same images serve the CODE index and the
        // NAME indexes.
        std::vector<std::uint8_t> start =
            NewImage(a, {{CodeField, I32(c.low)}, {NameField, Str(NameOf(c.low))}});
        std::vector<std::uint8_t> end =
            NewImage(a, {{CodeField, I32(c.high)}, {NameField, Str(NameOf(c.high))}});
        a.SetRange(false, start, 0, end, 0);
        ExpectScan(*tree, std::min(c.low, c.high), std::max(c.low, c.high));
        a.CancelRange();
    }
}

TEST_F(RecordBitmapsTest, ARecordModifiedIntoAndOutOfTheRangeFollows) {
    Build(true, 10, {});
    const std::unique_ptr<engine::TExprNode> tree(AtMost(1000));
    Activated(AtMost(1000));
    a.SetIndexNumber(ByName);
    std::vector<std::uint8_t> start = NewImage(a, {{NameField, Str(NameOf(3))}});
    std::vector<std::uint8_t> end = NewImage(a, {{NameField, Str(NameOf(6))}});
    // On ByName the range n003 .. n006 holds slots 3 through 6.
    a.SetRange(false, start, 0, end, 0);
    ExpectScan(*tree, 3, 6);
    const auto setName = [&](std::uint32_t slot, const std::string& name) {
        // The record may lie outside the range, where the cursor does not go.
        GoToSlot(a, SlotNumber(slot));
        std::vector<std::uint8_t> image(a.CurrentRecord()->Image().begin(), a.CurrentRecord()->Image().end());
        a.SetField(false, NameField, image, std::span<const std::uint8_t>(Str(name)));
        a.ModifyRecord(image, true, true);
    };
    // "n004x" sorts between "n004" and "n005", so slot 9 enters the range and the count goes from
    // 4 to 5.
    setName(9, "n004x");
    EXPECT_EQ(Sorted(Visit(a)), (Records{3, 4, 5, 6, 9}));
    EXPECT_EQ(a.GetRecordCount(), 5);
    // "n900" sorts past "n006", so slot 4 leaves the range while slot 9 stays.
    setName(4, "n900");
    EXPECT_EQ(Sorted(Visit(a)), (Records{3, 5, 6, 9}));
    EXPECT_EQ(a.GetRecordCount(), 4);
}

// ---- The bound: no slot above the records that exist ----

struct Seen {
    // Filled by Record: the highest slot the callback was handed, every slot in call order, the
    // call at which to throw (0 for never), and whether records may pass at all.
    TDataFile* table = nullptr;
    std::uint32_t highest = 0;
    Records records;
    int throwAt = 0;
    bool result = true;
};

bool Record(void* clientData, const std::uint8_t* image, SlotNumber record) {
    Seen& seen = *static_cast<Seen*>(clientData);
    seen.highest = std::max(seen.highest, record.Value);
    seen.records.push_back(record.Value);
    // The throw comes on the throwAt-th call, after that slot has been recorded.
    if (seen.throwAt != 0 && static_cast<int>(seen.records.size()) == seen.throwAt)
        throw std::runtime_error("callback");
    const std::span<const std::uint8_t> bytes(image, seen.table->GetRecordBufferSize());
    // With result set a record passes when its CODE is odd; clearing result fails every record.
    return seen.result && CodeOf(*seen.table, bytes) % 2 == 1;
}

TEST_F(RecordBitmapsTest, ACallbackUnderAWideRangeSeesNoSlotAboveTheRecords) {
    // Twenty records less 2, 4 and 6, under a range over CODE 2 .. 19 on the primary index.
    Build(true, 20, {2, 4, 6});
    // The data file's size is taken before the filter exists; the build under the range must not
    // make it grow, as the last check confirms.
    const std::uintmax_t size = fs::file_size("f.DAT");
    std::vector<std::uint8_t> start = NewImage(a, {{CodeField, I32(2)}});
    std::vector<std::uint8_t> end = NewImage(a, {{CodeField, I32(19)}});
    a.SetRange(false, start, 0, end, 0);
    Seen seen;
    seen.table = &a;
    TFilter* handle = nullptr;
    ASSERT_EQ(a.AddFilter(&seen, {}, handle, false, Record, false, nullptr), 0);
    ASSERT_EQ(a.ActivateFilter(handle), 0);
    // The callback must never be handed a slot past 20, the last record the table holds.
    EXPECT_LE(seen.highest, 20u);
    // Called once per candidate: the live records inside the range.
    EXPECT_EQ(Sorted(seen.records), (Records{3, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}));
    // Of the callback's fifteen candidates only odd codes pass, so slot 8 is seen but hidden.
    EXPECT_EQ(Visit(a), (Records{3, 5, 7, 9, 11, 13, 15, 17, 19}));
    // Cancelling the range widens the candidates to every live slot, still none above 20.
    a.CancelRange();
    EXPECT_LE(seen.highest, 20u);
    EXPECT_EQ(fs::file_size("f.DAT"), size);
}

// ---- Callbacks ----

TEST_F(RecordBitmapsTest, ACallbackGetsItsClientDataImageAndRecordNumber) {
    // No primary index, and no insert follows, so slot 4 stays deleted.
    Build(false, 6, {4});
    Seen seen;
    seen.table = &a;
    TFilter* handle = nullptr;
    ASSERT_EQ(a.AddFilter(&seen, {}, handle, false, Record, false, nullptr), 0);
    ASSERT_EQ(a.ActivateFilter(handle), 0);
    // The callback sees the live slots in ascending slot order; the list is compared unsorted.
    EXPECT_EQ(seen.records, (Records{1, 2, 3, 5, 6}));
    EXPECT_EQ(Visit(a), (Records{1, 3, 5}));

    // Flipping result changes nothing by itself; deactivating and reactivating builds the bitmaps
    // again with the new answers.
    seen.result = false;
    ASSERT_EQ(a.DeactivateFilter(handle), 0);
    ASSERT_EQ(a.ActivateFilter(handle), 0);
    EXPECT_EQ(a.GetRecordCount(), 0);
    EXPECT_TRUE(Visit(a).empty());
}

TEST_F(RecordBitmapsTest, AThrowingCallbackLeavesNoBuildingFlag) {
    Build(true, 6, {});
    Seen seen;
    seen.table = &a;
    // The third call throws, after slots 1 and 2 have already been passed to the callback.
    seen.throwAt = 3;
    TFilter* handle = nullptr;
    ASSERT_EQ(a.AddFilter(&seen, {}, handle, false, Record, false, nullptr), 0);
    // The exception leaves ActivateFilter; the filter must stay inactive, the bitmaps must not
    // claim to be building, and the order must still be index 0.
    EXPECT_THROW(a.ActivateFilter(handle), std::runtime_error);
    EXPECT_FALSE(handle->Active());
    EXPECT_FALSE(a.Bitmaps().Building());
    EXPECT_EQ(a.IndexFile().CurrentIndex(), 0);
    seen.throwAt = 0;
    seen.records.clear();
    // Deactivating the failed filter returns 0 as well, after which a fresh activation passes the
    // odd codes 1, 3, 5.
    ASSERT_EQ(a.DeactivateFilter(handle), 0);
    ASSERT_EQ(a.ActivateFilter(handle), 0);
    EXPECT_EQ(Visit(a), (Records{1, 3, 5}));
}

// A filter added with and-earlier is evaluated only over the records the earlier active filters pass.
TEST_F(RecordBitmapsTest, AndEarlierNarrowsTheCandidatesToTheEarlierFilters) {
    Build(true, 8, {2});
    // CODE <= 5 with slot 2 deleted leaves 1, 3, 4, 5 as candidates.
    TFilter* first = Activated(AtMost(5));
    Seen seen;
    seen.table = &a;
    TFilter* handle = nullptr;
    // True as the fourth argument adds the callback as and-earlier.
    ASSERT_EQ(a.AddFilter(&seen, {}, handle, true, Record, false, nullptr), 0);
    ASSERT_EQ(a.ActivateFilter(handle), 0);
    // The callback saw only the four candidates, in slot order, and kept the odd ones.
    EXPECT_EQ(seen.records, (Records{1, 3, 4, 5}));
    EXPECT_EQ(Visit(a), (Records{1, 3, 5}));
    // Once the earlier filter passes more, the later one answers for the records it had not seen.
    ASSERT_EQ(a.DeactivateFilter(first), 0);
    // Slots 6, 7 and 8 now need the callback's answer; of them only CODE 7 is odd.
    EXPECT_EQ(Visit(a), (Records{1, 3, 5, 7}));
}

// ---- The filter list ----

TEST_F(RecordBitmapsTest, TheListHoldsAtMost128Filters) {
    Build(true, 3, {});
    Seen seen;
    seen.table = &a;
    TFilter* handle = nullptr;
    // 128 additions succeed; the 129th is refused whether given a callback or a tree, and a
    // refused call leaves the handle null.
    for (int n = 0; n < 128; ++n) ASSERT_EQ(a.AddFilter(&seen, {}, handle, false, Record, false, nullptr), 0);
    EXPECT_EQ(a.AddFilter(&seen, {}, handle, false, Record, false, nullptr), engine::ErrTooManyFilters);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(a.AddFilter(nullptr, {}, handle, false, nullptr, true, AtMost(1)), engine::ErrTooManyFilters);
    EXPECT_EQ(a.Bitmaps().GetFilterCount(), 128);
    // A null handle drops every filter in the list.
    ASSERT_EQ(a.DropFilter(nullptr), 0);
    EXPECT_EQ(a.Bitmaps().GetFilterCount(), 0);
}

// A change whose read lock is refused (another handle writing, a strict handle) fails before the filter
// takes the tree it was handed: the tree goes with the failure, which the sanitizers' leak check sees.
TEST_F(RecordBitmapsTest, AModifyFilterThatCannotReadFreesTheTreeItWasHanded) {
    CreateF(true);
    // Strict change detection and a retry policy whose callback does nothing make a's read fail
    // while b holds a write.
    a.SetStrictChangeDetection(true);
    a.SetLockRetryPolicy(engine::LockRetryPolicy{0, [](auto) {}, {}});
    OpenF(a);
    for (int code = 1; code <= 3; ++code) Add(a, code);
    TFilter* handle = Activated(AtMost(1));
    OpenF(b);
    b.BeginWrite();
    // The failure arrives as a thrown engine error, read back through EngineCode; the old
    // condition CODE <= 1 stays in force.
    EXPECT_NE(EngineCode([&] { a.ModifyFilter(handle, {}, AtMost(2), true); }), 0);
    b.EndWrite();
    EXPECT_EQ(Visit(a), (Records{1}));
    // With b's write ended the same change succeeds and slot 2 joins.
    EXPECT_EQ(a.ModifyFilter(handle, {}, AtMost(2), true), 0);
    EXPECT_EQ(Visit(a), (Records{1, 2}));
}

TEST_F(RecordBitmapsTest, UnknownHandlesAndMissingConditionsAreRefused) {
    Build(true, 3, {});
    TFilter* handle = nullptr;
    // A filter with no client data, blob, callback or tree has no condition.
    EXPECT_EQ(a.AddFilter(nullptr, {}, handle, false, nullptr, false, nullptr),
              engine::ErrInvalidFilterExpression);
    TFilter* inactive = Filter(AtMost(1));
    // ModifyFilter refuses a filter that exists but is not active.
    EXPECT_EQ(a.ModifyFilter(inactive, {}, AtMost(2), true), engine::ErrInvalidFilterHandle);
    ASSERT_EQ(a.ActivateFilter(inactive), 0);
    // A null tree is refused as an invalid expression, and the active condition CODE <= 1 stays.
    EXPECT_EQ(a.ModifyFilter(inactive, {}, nullptr, false), engine::ErrInvalidFilterExpression);
    EXPECT_EQ(Visit(a), (Records{1}));
    EXPECT_EQ(a.ModifyFilter(inactive, {}, AtMost(2), true), 0);
    EXPECT_EQ(Visit(a), (Records{1, 2}));

    // A handle once dropped is unknown to drop, activate and deactivate alike.
    TFilter* dropped = Filter(AtMost(1));
    ASSERT_EQ(a.DropFilter(dropped), 0);
    for (const auto& change :
         {&TDataFile::DropFilter, &TDataFile::ActivateFilter, &TDataFile::DeactivateFilter})
        EXPECT_EQ((a.*change)(dropped), engine::ErrInvalidFilterHandle);
}

TEST_F(RecordBitmapsTest, DeactivatingEveryFilterFreesTheBitmapsInIndexOrderOnly) {
    // Slot 2 deleted; two filters, CODE <= 3 and CODE <= 4, both active.
    Build(true, 5, {2});
    Activated(AtMost(3));
    Activated(AtMost(4));
    // Deactivating every filter in index order 0 leaves bitmap mode and empties both bitmaps;
    // navigation still skips slot 2.
    ASSERT_EQ(a.DeactivateFilter(nullptr), 0);
    EXPECT_FALSE(a.IndexFile().BitmapMode());
    EXPECT_TRUE(a.Bitmaps().Visible().empty());
    EXPECT_TRUE(a.Bitmaps().Live().empty());
    EXPECT_EQ(Visit(a), (Records{1, 3, 4, 5}));

    // Under index 255 a null handle activates both filters together, giving 1 and 3; deactivating
    // them there keeps bitmap mode and a filled live bitmap.
    a.SetIndexNumber(255);
    ASSERT_EQ(a.ActivateFilter(nullptr), 0);
    EXPECT_EQ(Visit(a), (Records{1, 3}));
    ASSERT_EQ(a.DeactivateFilter(nullptr), 0);
    EXPECT_TRUE(a.IndexFile().BitmapMode());
    EXPECT_FALSE(a.Bitmaps().Live().empty());
    EXPECT_EQ(Visit(a), (Records{1, 3, 4, 5}));
}

// A blob names its field by name; a damaged one, or one naming a field the table lacks, adds nothing.
TEST_F(RecordBitmapsTest, BlobFiltersThroughTheTable) {
    Build(true, 4, {});
    // Slot 3 alone gets NAME "alpha", the value the blob compares against.
    GoTo(3);
    std::vector<std::uint8_t> image(a.CurrentRecord()->Image().begin(), a.CurrentRecord()->Image().end());
    a.SetField(false, NameField, image, std::span<const std::uint8_t>(Str("alpha")));
    a.ModifyRecord(image, true, true);
    TFilter* handle = nullptr;
    const std::vector<std::uint8_t> blob = filterblobtest::StringComparisonBlob("name", "alpha");
    // The blob names the field in lower case and still finds NAME.
    ASSERT_EQ(a.AddFilter(nullptr, blob, handle, false, nullptr, false, nullptr), 0);
    ASSERT_EQ(a.ActivateFilter(handle), 0);
    EXPECT_EQ(Visit(a), (Records{3}));

    // Cut short: the last literal loses its end.
    const std::vector<std::uint8_t> damaged(blob.begin(), blob.end() - 3);
    TFilter* refused = nullptr;
    EXPECT_EQ(a.AddFilter(nullptr, damaged, refused, false, nullptr, false, nullptr),
              engine::ErrInvalidFilterExpression);
    const std::vector<std::uint8_t> unknown = filterblobtest::StringComparisonBlob("NOSUCH", "alpha");
    // An unknown field is reported by throwing, not by a return code, hence EngineCode.
    EXPECT_EQ(EngineCode([&] { a.AddFilter(nullptr, unknown, refused, false, nullptr, false, nullptr); }),
              engine::ErrInvalidField);
    // A damaged replacement keeps the condition.
    EXPECT_EQ(a.ModifyFilter(handle, damaged, nullptr, false), engine::ErrInvalidFilterExpression);
    EXPECT_EQ(a.Bitmaps().GetFilterCount(), 1);
    EXPECT_EQ(Visit(a), (Records{3}));
}

// ---- Another handle's write in the middle of a build ----

struct Writer {
    // The handle building its bitmaps, the handle that inserts, and how often the callback has
    // run.
    TDataFile* reader = nullptr;
    TDataFile* writer = nullptr;
    int calls = 0;
};

// On its first call the other handle inserts a record (CODE 0, which passes); the reader's read ends so that
// its next miss reads the change.
bool WriteOnFirstCall(void* clientData, const std::uint8_t*, SlotNumber) {
    Writer& w = *static_cast<Writer*>(clientData);
    if (w.calls++ == 0) {
        w.reader->EndRead();
        // The callback passes every record, so the new CODE 0 record adds one to the visible
        // count.
        Add(*w.writer, 0);
    }
    return true;
}

TEST_F(RecordBitmapsTest, AWriteMidBuildRestartsItAndTheCursorKeepsItsPlace) {
    // More records than one read-ahead brings in, so that the build misses after the write.
    Build(true, 250, {10, 200});
    // Nothing cached: the build reads the records from the file.
    a.Close();
    // Reopening a drops what the handle had cached; b is the writer the callback uses.
    OpenF(a);
    OpenF(b);
    // The order and current slot are set before activation so that the test can check the
    // restarted build keeps both.
    a.SetIndexNumber(ByName);
    GoToSlot(a, SlotNumber(120));
    Writer w{&a, &b};
    TFilter* handle = nullptr;
    ASSERT_EQ(a.AddFilter(&w, {}, handle, false, WriteOnFirstCall, false, nullptr), 0);
    ASSERT_EQ(a.ActivateFilter(handle), 0);
    // The build ran again from the start after the write: more calls than records.
    EXPECT_GT(w.calls, 249);
    EXPECT_EQ(a.IndexFile().CurrentIndex(), ByName);
    EXPECT_EQ(a.CurrentRecord()->RecordNumber().Value, 120u);
    const std::unique_ptr<engine::TExprNode> tree(AtMost(1000));
    ExpectScan(*tree);
    // 248 records survive the two deletions and the insert makes 249.
    EXPECT_EQ(a.GetRecordCount(), 249);
}

// ---- Clones ----

TEST_F(RecordBitmapsTest, AClonedHandleCarriesTheFilters) {
    Build(true, 6, {});
    Activated(AtMost(4));
    // A second filter is added but left inactive; the clone carries both, yet only CODE <= 4
    // narrows its navigation.
    Filter(AtMost(1));
    std::unique_ptr<TDataFile> clone = a.CloneCursor();
    EXPECT_EQ(clone->Bitmaps().GetFilterCount(), 2);
    EXPECT_EQ(Visit(*clone), (Records{1, 2, 3, 4}));
    clone->Close();
}

// ---- Upkeep: a write moves only its own record's bits ----

bool EvenCode(void* clientData, const std::uint8_t* image, SlotNumber /*record*/) {
    // The client data is the table itself, needed for the record size and for reading CODE.
    const TDataFile& table = *static_cast<const TDataFile*>(clientData);
    return CodeOf(table, std::span<const std::uint8_t>(image, table.GetRecordBufferSize())) % 2 == 0;
}

TEST_F(RecordBitmapsTest, AfterEachWriteTheKeptVisibleRecordsEqualAFullRebuild) {
    // Forty records less 3, 9 and 17; every setup below runs its writes on the same table, one
    // after another.
    Build(true, 40, {3, 9, 17});
    struct Setup {
        const char* what;
        bool natural;
        bool callback;
        bool range;
    };
    const Setup setups[] = {{"natural order, no filter", true, false, false},
                            {"natural order, a condition", true, false, false},
                            {"natural order, a callback", true, true, false},
                            {"a condition under a range", false, false, true},
                            {"a callback under a range", false, true, true}};
    // A fixed seed makes each run pick the same writes.
    std::mt19937 random(122);
    // CODE is the primary key: every write takes a code no record has held, in an order that puts some
    // inside the range and the condition and some outside.
    std::vector<std::int32_t> codes;
    // 360 unused codes cover the 300 writes of the five setups.
    for (std::int32_t code = 41; code <= 400; ++code) codes.push_back(code);
    std::shuffle(codes.begin(), codes.end(), random);
    const auto freeCode = [&codes] {
        const std::int32_t code = codes.back();
        codes.pop_back();
        return code;
    };
    for (const Setup& setup : setups) {
        a.SetIndexNumber(setup.natural ? engine::NaturalOrderIndex : ByName);
        if (setup.range) {
            a.SetRange(false, NewImage(a, {{NameField, Str(NameOf(10))}}), 0,
                       NewImage(a, {{NameField, Str(NameOf(60))}}), 0);
        }
        TFilter* filter = nullptr;
        if (setup.callback) {
            ASSERT_EQ(a.AddFilter(&a, {}, filter, false, EvenCode, false, nullptr), 0);
        } else if (setup.what != setups[0].what) {
            filter = Filter(AtMost(50));
        }
        if (filter != nullptr) {
            ASSERT_EQ(a.ActivateFilter(filter), 0);
        }
        for (int write = 0; write < 60; ++write) {
            // CODE <= INT32_MAX holds for every record, so the scan lists all live slots, from
            // which modifies and deletes pick.
            const Records live = Scan(a, *std::unique_ptr<engine::TExprNode>(AtMost(INT32_MAX)));
            const int kind = static_cast<int>(random() % 3);
            const std::int32_t code = freeCode();
            std::string done;
            // With no live record there is nothing to modify or delete, so an insert is made.
            if (kind == 0 || live.empty()) {
                // An insert into the freed slot of a deleted current record is refused (8710).
                a.ReleaseCurrentRecord();
                Add(a, code);
                done = "insert";
            } else {
                const std::uint32_t slot = live[random() % live.size()];
                GoTo(slot);
                if (kind == 1) {
                    std::vector<std::uint8_t> image(a.CurrentRecord()->Image().begin(),
                                                    a.CurrentRecord()->Image().end());
                    // CODE and NAME change together so that name order keeps following code order
                    // and the range on ByName keeps matching the codes.
                    a.SetField(false, CodeField, image, std::span<const std::uint8_t>(I32(code)));
                    a.SetField(false, NameField, image, std::span<const std::uint8_t>(Str(NameOf(code))));
                    a.ModifyRecord(image, false, true);
                    done = "modify " + std::to_string(slot);
                } else {
                    a.DeleteRecord(true);
                    done = "delete " + std::to_string(slot);
                }
            }
            const engine::TRecordBitmaps& bitmaps = a.Bitmaps();
            // The bitmap, count and record number the writes kept are read before RefreshBitmaps
            // rebuilds them, then compared with the rebuild.
            const Records kept = SetBits(bitmaps.Visible());
            const std::uint32_t keptCount = bitmaps.VisibleCount();
            const std::int32_t keptRecNo = a.GetRecNo();
            a.RefreshBitmaps();
            const std::string where =
                std::string(setup.what) + ", write " + std::to_string(write) + ": " + done;
            EXPECT_EQ(kept, SetBits(bitmaps.Visible())) << where;
            EXPECT_EQ(keptCount, bitmaps.VisibleCount()) << where;
            if (setup.natural) {
                // In natural order the kept record number must equal the number of visible records
                // up to the record the natural cursor is on; no record there gives 0.
                const std::uint32_t record = a.IndexFile().Position().NaturalRecord;
                const std::int64_t rank =
                    record == 0 ? 0
                                : engine::BitmapCountUpTo(record, bitmaps.Visible().data(),
                                                          static_cast<std::int64_t>(bitmaps.Visible().size()),
                                                          a.GetPhysicalRecordCount());
                EXPECT_EQ(keptRecNo, rank) << where;
            }
        }
        // Each setup drops its filter and range so the next one starts from the plain table.
        if (filter != nullptr) {
            ASSERT_EQ(a.DropFilter(filter), 0);
        }
        if (setup.range) a.CancelRange();
    }
}

// ---- A filter modified again and again, served by a few records of an index ----

class RecordBitmapsIntervalTest : public RecordBitmapsTest {
protected:
    // The visible bitmap, its count, navigation and the record count all name the expected records.
    void ExpectVisible(const Records& expected, const std::string& where) {
        const engine::TRecordBitmaps& bitmaps = a.Bitmaps();
        EXPECT_EQ(SetBits(bitmaps.Visible()), expected) << where;
        EXPECT_EQ(bitmaps.VisibleCount(), expected.size()) << where;
        EXPECT_EQ(Sorted(Visit(a)), expected) << where;
        EXPECT_EQ(a.GetRecordCount(), static_cast<std::int32_t>(expected.size())) << where;
        // Backward too: the searches from the end skip the empty stretches as well.
        a.SetToEnd();
        Records back;
        while (a.GetPriorRecord() == 0) back.push_back(a.CurrentRecord()->RecordNumber().Value);
        EXPECT_EQ(Sorted(back), expected) << where;
    }
    void SetCode(TDataFile& table, std::uint32_t slot, std::int32_t code) {
        // GoToSlot reaches the record even outside the range or filter; CODE and NAME change
        // together so that name order follows code order.
        GoToSlot(table, SlotNumber(slot));
        std::vector<std::uint8_t> image(table.CurrentRecord()->Image().begin(), table.CurrentRecord()->Image().end());
        table.SetField(false, CodeField, image, std::span<const std::uint8_t>(I32(code)));
        table.SetField(false, NameField, image, std::span<const std::uint8_t>(Str(NameOf(code))));
        table.ModifyRecord(image, false, true);
    }
};

exprtest::NodePtr ByCode(engine::ExprOperator op, std::int32_t code) {
    // Compares CODE with a constant by the given operator.
    return Binary(op, Column(CodeField, Int(0)), Const(Int(code)));
}

exprtest::NodePtr Named(engine::ExprOperator op, std::int32_t code) {
    // Compares NAME with NameOf of the code, so for codes 0 .. 999 a bound on NAME matches the
    // same bound on CODE.
    return Binary(op, Column(NameField, exprtest::Text("")), Const(exprtest::Text(NameOf(code))));
}

// Joins two conditions with and; each side is moved in.
exprtest::NodePtr Both(exprtest::NodePtr left, exprtest::NodePtr right) {
    return Binary(engine::opAnd, std::move(left), std::move(right));
}

// What the SQL join does for each outer row: the inner table's link filter (and-earlier, after another
// filter) gets a new condition. Each condition comes with writes before it, by this handle and by another;
// after each, the visible records are exactly what a scan of both conditions finds. The handle stays in one
// order throughout, natural (the join's) or an index's: a switch rebuilds every bitmap.
class RecordBitmapsIntervalOrderTest : public RecordBitmapsIntervalTest,
                                       public ::testing::WithParamInterface<int> {};

TEST_P(RecordBitmapsIntervalOrderTest, EveryNewConditionGivesTheRecordsAScanFinds) {
    // 640 slots, so that an interval of up to ten records is served from its records alone.
    Build(true, 640, {100, 101});
    // Handle b makes some of the writes between conditions.
    OpenF(b);
    a.SetStrictChangeDetection(true);
    a.SetIndexNumber(GetParam());
    // NAME != n006 is the earlier filter; a copy stays with the test for the scans.
    const exprtest::NodePtr earlier = Named(engine::opNotEqual, 6);
    Activated(Named(engine::opNotEqual, 6).release());
    TFilter* link = nullptr;
    // The link filter is and-earlier and starts as CODE = 1, so slot 1 alone is visible.
    ASSERT_EQ(a.AddFilter(nullptr, {}, link, true, nullptr, true, ByCode(engine::opEqual, 1).release()), 0);
    ASSERT_EQ(a.ActivateFilter(link), 0);
    ExpectVisible({1}, "the first condition");

    struct Step {
        const char* what;
        std::function<void()> write;
        std::function<exprtest::NodePtr()> condition;
        bool fewRecords;  // served from the interval's records, not the whole bitmap
    };
    const auto none = [] {};
    // Each step writes, then swaps in a new link condition. "grows past the earlier filter", for
    // instance, asks for CODE <= 9 after slot 3 moved to 800 and CODE 0 was added: codes 0, 1, 2,
    // 4, 5, 7, 8, 9 pass once 6 falls to the earlier filter, eight records.
    const Step steps[] = {
        {"moves", none, [] { return ByCode(engine::opEqual, 600); }, true},
        {"the earlier filter's record", none, [] { return ByCode(engine::opEqual, 6); }, true},
        {"grows", none, [] { return ByCode(engine::opLessEqual, 4); }, true},
        {"a record modified out of it", [&] { SetCode(a, 3, 800); }, [] { return ByCode(engine::opLessEqual, 4); },
         true},
        {"grows past the earlier filter", [&] { Add(a, 0); }, [] { return ByCode(engine::opLessEqual, 9); }, true},
        {"shrinks after a delete", [&] { DeleteSlot(a, SlotNumber(2)); },
         [] { return ByCode(engine::opLessEqual, 2); }, true},
        {"moves to the top, a record modified into it", [&] { SetCode(a, 1, 650); },
         [] { return ByCode(engine::opGreaterEqual, 636); }, true},
        {"empty, a record modified into the last one leaving with it", [&] { SetCode(a, 300, 900); },
         [] { return ByCode(engine::opEqual, 5000); }, true},
        {"another handle's insert", [&] { Add(b, 5000); }, [] { return ByCode(engine::opEqual, 5000); }, true},
        {"another handle's delete", [&] { DeleteSlot(b, SlotNumber(637)); },
         [] { return ByCode(engine::opGreaterEqual, 636); }, true},
        {"the whole table", none, [] { return ByCode(engine::opGreaterEqual, 0); }, false},
        {"one record after the whole table", none, [] { return ByCode(engine::opEqual, 7); }, true},
        {"and a further condition on its records",
         none, [] { return Both(ByCode(engine::opLessEqual, 9), Named(engine::opNotEqual, 8)); }, true},
        {"two bounds of one column", none,
         [] { return Both(ByCode(engine::opLessEqual, 105), ByCode(engine::opGreaterEqual, 100)); }, true},
        {"two bounds and a further condition", none,
         [] {
             return Both(Both(ByCode(engine::opGreater, 99), ByCode(engine::opLess, 106)),
                         Named(engine::opNotEqual, 101));
         },
         true},
        {"two crossed bounds", none, [] { return Both(ByCode(engine::opLess, 50), ByCode(engine::opGreater, 60)); },
         true},
        {"two bounds around most of the table", none,
         [] { return Both(ByCode(engine::opGreaterEqual, 1), ByCode(engine::opLess, 630)); }, false},
        {"on another index", none, [] { return Named(engine::opEqual, 20); }, true},
        {"a deleted slot taken again", [&] { Add(a, 2000); }, [] { return ByCode(engine::opEqual, 2000); }, true},
        {"more than a few", none, [] { return Named(engine::opLessEqual, 21); }, false},
        {"a few again", none, [] { return Named(engine::opGreaterEqual, 639); }, true},
    };
    for (const Step& step : steps) {
        step.write();
        ASSERT_EQ(a.ModifyFilter(link, {}, step.condition().release(), true), 0) << step.what;
        // MarksKnown must match whether the condition was expected to be served from a few index
        // records.
        EXPECT_EQ(link->MarksKnown(), step.fewRecords) << step.what;
        const exprtest::NodePtr condition = step.condition();
        Records expected;
        // Both scans come out ascending by slot, so set_intersection gives what passes the earlier
        // filter and the new condition.
        const Records first = Scan(a, *earlier);
        const Records second = Scan(a, *condition);
        std::set_intersection(first.begin(), first.end(), second.begin(), second.end(), std::back_inserter(expected));
        ExpectVisible(expected, step.what);
    }
}

// Filters activated (not modified) whose conditions a few records of an index serve: each activation makes
// the visible records from those records, which must pass every other active filter (and-earlier or not), the
// live records and, in index order, the range; dropping it goes back to what the others pass.
TEST_P(RecordBitmapsIntervalOrderTest, ActivatingAFilterOfAFewRecordsShowsThoseThatPassEverythingElse) {
    // 640 records less slots 4 and 618.
    Build(true, 640, {4, 618});
    a.SetIndexNumber(GetParam());
    // Only the ByName run gets a range, n002 .. n620; natural order runs without one.
    const bool ranged = GetParam() != engine::NaturalOrderIndex;
    if (ranged) {
        a.SetRange(false, NewImage(a, {{NameField, Str(NameOf(2))}}), 0,
                   NewImage(a, {{NameField, Str(NameOf(620))}}), 0);
    }
    // Scan bounds follow the range: 2 .. 620 under ByName, the whole int range otherwise.
    const std::int32_t low = ranged ? 2 : INT32_MIN;
    const std::int32_t high = ranged ? 620 : INT32_MAX;
    const exprtest::NodePtr other = Named(engine::opNotEqual, 6);
    TFilter* otherFilter = Activated(Named(engine::opNotEqual, 6).release());
    struct Case {
        const char* what;
        std::function<exprtest::NodePtr()> condition;
        bool andEarlier;
    };
    // In "two bounds across the range's end", CODE 616 .. 624 less deleted 618 gives 616, 617, 619
    // .. 624 in natural order, and under the range only 616, 617, 619, 620.
    const Case cases[] = {
        {"the first codes, a deleted one and the other filter's among them",
         [] { return ByCode(engine::opLessEqual, 9); }, false},
        {"the same, and-earlier", [] { return ByCode(engine::opLessEqual, 9); }, true},
        {"two bounds across the range's end and a deleted slot",
         [] { return Both(ByCode(engine::opGreaterEqual, 616), ByCode(engine::opLessEqual, 624)); }, false},
        {"two bounds and a further condition",
         [] {
             return Both(Both(ByCode(engine::opGreater, 99), ByCode(engine::opLess, 106)),
                         Named(engine::opNotEqual, 101));
         },
         false},
        {"nothing", [] { return ByCode(engine::opEqual, 5000); }, false},
    };
    for (const Case& c : cases) {
        TFilter* filter = nullptr;
        // Each case's filter is added fresh with its own and-earlier setting, then activated
        // rather than modified.
        ASSERT_EQ(a.AddFilter(nullptr, {}, filter, c.andEarlier, nullptr, true, c.condition().release()), 0);
        ASSERT_EQ(a.ActivateFilter(filter), 0) << c.what;
        EXPECT_TRUE(filter->MarksKnown()) << c.what;
        Records expected;
        const Records first = Scan(a, *other, low, high);
        const Records second = Scan(a, *c.condition(), low, high);
        std::set_intersection(first.begin(), first.end(), second.begin(), second.end(),
                              std::back_inserter(expected));
        ExpectVisible(expected, c.what);
        // Dropping the filter must give back exactly what the other filter passes within the
        // range.
        ASSERT_EQ(a.DropFilter(filter), 0) << c.what;
        ExpectVisible(Scan(a, *other, low, high), std::string(c.what) + ", dropped");
    }
    ASSERT_EQ(a.DropFilter(otherFilter), 0);
}

// Runs once in natural order and once on ByName, each named after its order.
INSTANTIATE_TEST_SUITE_P(NaturalAndIndexOrder, RecordBitmapsIntervalOrderTest,
                         ::testing::Values(int{engine::NaturalOrderIndex}, ByName),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == ByName ? "ByName" : "Natural";
                         });

}  // namespace
