/*
 * Tests TFilter and engine::EvaluateRecords on a table of an integer ID and a TESTTYPE string,
 * built by Build with deleted slots marked by status. Each test compares a filter's bitmap with a
 * reference: Scan runs EvaluateExpr over live candidates, or the last test walks every slot
 * through GetRecord and EvaluateRecord. Conditions come as filter blobs, borrowed or owned
 * expression trees, or the Record callback, which logs what it saw in a Calls. The tests also
 * cover Create's errors, SetExpression's ownership rules, UpdateRecord's bitmap sizing, and that
 * run-by-run condition reads stay out of the record cache yet see its unwritten changes.
 */
#include "engine/table/Filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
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
#include "tests/engine/support/RawTableFile.h"
#include "tests/engine/support/StoredValues.h"
#include "tests/engine/support/TableFixture.h"

namespace {

namespace fs = std::filesystem;
using namespace enginetest;
using engine::SlotNumber;
using engine::TFilter;
using exprtest::Binary;
using exprtest::Column;
using exprtest::Const;
using exprtest::Int;
using Bits = std::vector<std::uint8_t>;
using Records = std::vector<std::uint32_t>;

// Tables whose records this test changes in place (statuses, values) live apart from the clean check.
const std::string TableName = "filter/t";
constexpr std::uint16_t IdField = 1;
constexpr std::uint16_t TypeField = 2;

// Lists the 1-based record numbers whose bit is set, testing records 1 through size × 8; a 2-byte
// bitmap yields at most 1..16.
Records SetBits(const Bits& bits) {
    Records records;
    for (std::uint32_t r = 1; r <= bits.size() * 8; ++r)
        if (engine::BitmapTestBit(r, bits.data())) records.push_back(r);
    return records;
}

class FilterTest : public TableTest {
protected:
    // n slots with ID = slot number and TESTTYPE "alpha" on every third slot, blank on every fifth, else
    // "beta"; the deleted slots get status 1. Open exclusively.
    void Build(std::uint32_t n, const Records& deleted = {}) {
        // The table is closed before its directory is removed, and the directory is rebuilt so
        // each call starts from an empty file.
        table_.Close();
        fs::remove_all("filter");
        fs::create_directories("filter");
        std::vector<engine::TFieldDesc> fields = {
            FieldDef(IdField, "ID", engine::FieldTypeInteger),
            FieldDef(TypeField, "TESTTYPE", engine::FieldTypeString, 12)};
        std::vector<engine::TIndexDescriptor> indexes = {IndexDef("", {IdField})};
        CreateTable(TableName, fields, indexes);
        AppendActiveSlots(TableName + ".DAT", static_cast<int>(n));
        table_.SetFileName(TableName);
        table_.SetExclusive(true);
        table_.Open();
        for (std::uint32_t slot = 1; slot <= n; ++slot) {
            engine::RecordPin record;
            ASSERT_TRUE(table_.GetRecord(SlotNumber(slot), false, false, 1, record));
            // For 10 slots: 5 and 10 blank, 3, 6 and 9 "alpha", the rest "beta"; a slot divisible
            // by both 3 and 5 stays blank.
            const std::string type = slot % 5 == 0 ? "" : slot % 3 == 0 ? "alpha" : "beta";
            if (!type.empty()) SetStoredText(record->Image(), type);
            // Status 1 marks a slot deleted; Scan and EvaluateRecords treat any nonzero status as
            // not live.
            if (std::find(deleted.begin(), deleted.end(), slot) != deleted.end()) record->SetStatus(1);
            record->MarkDirty();
        }
        // Dirty records are written before the file size is taken, so later checks that the size
        // stays dataSize_ show filtering wrote nothing.
        table_.FlushRecords();
        n_ = n;
        dataSize_ = fs::file_size(TableName + ".DAT");
    }
    void SetStoredText(std::span<std::uint8_t> image, const std::string& text) {
        const Bytes value = Str(text);
        table_.SetField(false, TypeField, image, std::span<const std::uint8_t>(value));
    }

    engine::TIndexFile& Index() { return table_.IndexFile(); }

    // The scan: EvaluateExpr over every live slot among the candidates.
    Records Scan(const engine::TExprNode& tree, const Bits& candidates) {
        Records records;
        for (std::uint32_t slot = 1; slot <= n_; ++slot) {
            if (!engine::BitmapTestBit(slot, candidates.data())) continue;
            engine::RecordPin record;
            EXPECT_TRUE(table_.GetRecord(SlotNumber(slot), false, false, 1, record));
            if (record->Status() != 0) continue;
            std::span<const std::uint8_t> image = record->Image();
            // The result starts as a copy of the root node's value and EvaluateExpr overwrites it.
            engine::ExprValue result = tree.Value;
            engine::EvaluateExpr(tree, &image, &table_, engine::GetColumnValue, 0, 0, result);
            if (result.IsTrue()) records.push_back(slot);
        }
        return records;
    }
    // The live slots: every slot but the deleted ones.
    Bits Live(const Records& deleted) const {
        // n_ / 8 + 1 bytes: 2 bytes for 8 or 10 slots, 3 for 16 or 17.
        Bits bits(n_ / 8 + 1, 0);
        for (std::uint32_t r = 1; r <= n_; ++r)
            if (std::find(deleted.begin(), deleted.end(), r) == deleted.end())
                engine::BitmapSetBit(r, bits.data());
        return bits;
    }

    std::unique_ptr<TFilter> MakeFilter(engine::TRecordFilterProc callback, void* clientData, bool ownsTree,
                                        engine::TExprNode* tree, std::span<const std::uint8_t> blob = {}) {
        std::unique_ptr<TFilter> filter;
        // Create returns 0 on success; on failure the expectation fails and a null filter comes
        // back.
        EXPECT_EQ(TFilter::Create(table_, callback, clientData, false, ownsTree, tree, blob, filter), 0);
        return filter;
    }

    engine::TDataFile table_;
    std::uint32_t n_ = 0;
    std::uintmax_t dataSize_ = 0;
};

// What a callback saw: each call's client data, record number and the ID its image holds.
struct Calls {
    const engine::TDataFile* table = nullptr;
    std::vector<std::uint32_t> records;
    std::vector<std::int32_t> ids;
    // When false the callback rejects every record; throws makes it throw after logging the call.
    bool answer = true;
    bool throws = false;
};

// The filter callback: logs the record number and the ID read from the image, then passes only odd
// record numbers and only while answer is set.
bool Record(void* clientData, const std::uint8_t* image, SlotNumber record) {
    auto& calls = *static_cast<Calls*>(clientData);
    calls.records.push_back(record.Value);
    Bytes id(4);
    // The image arrives as a bare pointer, so its span is sized from the table's record size.
    calls.table->GetField(false, IdField, std::span<const std::uint8_t>(image, calls.table->GetRecordSize()),
                          id);
    calls.ids.push_back(static_cast<std::int32_t>(engine::LoadU32(id.data())));
    if (calls.throws) throw std::runtime_error("callback");
    return calls.answer && record.Value % 2 == 1;
}

TEST_F(FilterTest, ABlobConditionEqualsTheScanForEverySizeAndDeletion) {
    const struct {
        std::uint32_t n;
        Records deleted;
    } tables[] = {{10, {3, 7}}, {7, {3, 7}}, {8, {3, 7}}, {9, {1, 9}}, {16, {1, 16}}, {17, {3, 7, 17}}};
    // The field name is given in lower case while the table declares TESTTYPE.
    const Bits blob = filterblobtest::StringComparisonBlob("testtype", "alpha");
    for (const auto& t : tables) {
        Build(t.n, t.deleted);
        const std::unique_ptr<TFilter> filter = MakeFilter(nullptr, nullptr, false, nullptr, blob);
        ASSERT_TRUE(filter);
        // A blob is parsed into a tree the filter owns.
        EXPECT_TRUE(filter->OwnsExpression());
        const Bits live = Live(t.deleted);
        bool changed = false;
        filter->Evaluate(live, changed);
        EXPECT_FALSE(changed);
        EXPECT_EQ(filter->OptLevel(), 2);
        const Records expected = Scan(*filter->Expression(), live);
        // Each table keeps at least one live "alpha" slot (n = 7: slot 6), so the equality is not
        // two empty lists.
        EXPECT_FALSE(expected.empty()) << t.n;
        // GetBitmap's bytes are copied into a Bits so SetBits can read them.
        EXPECT_EQ(SetBits(Bits(filter->GetBitmap().begin(), filter->GetBitmap().end())), expected) << t.n;
    }
}

TEST_F(FilterTest, TheTenSlotFixturePassesOneToFive) {
    // Live slots 1..10 without 3 and 7; ID ≤ 5 leaves 1, 2, 4 and 5.
    Build(10, {3, 7});
    auto tree = Binary(engine::opLessEqual, Column(IdField, Int(0)), Const(Int(5)));
    const std::unique_ptr<TFilter> filter = MakeFilter(nullptr, nullptr, false, tree.get());
    EXPECT_FALSE(filter->OwnsExpression());
    bool changed = false;
    filter->Evaluate(Live({3, 7}), changed);
    EXPECT_EQ(SetBits(Bits(filter->GetBitmap().begin(), filter->GetBitmap().end())), (Records{1, 2, 4, 5}));
}

// A calculated field of the working set filters by the value the table computes for it; a physical field
// of the same name comes first.
TEST_F(FilterTest, ABlobNamingACalculatedFieldFiltersByItsComputedValue) {
    Build(10, {3, 7});
    auto twice = Binary(engine::opMultiply, Column(IdField, Int(0)), Const(Int(2)), engine::FieldTypeInteger);
    // The calculated field is declared 4 bytes wide, matching FieldTypeInteger.
    twice->Value.Size = 4;
    const auto define = [&](const std::string& name) {
        std::vector<engine::TFieldDesc> fields = table_.PhysicalFields();
        engine::TFieldDesc calculated = FieldDef(3, name, engine::FieldTypeInteger);
        calculated.Calculated = 1;
        calculated.CompiledExpression = twice.get();
        fields.push_back(calculated);
        table_.DefineWorkingFields(fields);
    };
    const auto kept = [&](const std::string& field, std::int32_t value) {
        filterblobtest::TFilterBlobWriter w;
        filterblobtest::WriteComparison(w, engine::ncBinary, field, engine::FieldTypeInteger, I32(value));
        const std::unique_ptr<TFilter> filter = MakeFilter(nullptr, nullptr, false, nullptr, w.Blob());
        bool changed = false;
        filter->Evaluate(Live({3, 7}), changed);
        return SetBits(Bits(filter->GetBitmap().begin(), filter->GetBitmap().end()));
    };
    define("TWICE");
    // "twice" equal to 8 means ID 4, so slot 4; the lower-case name still finds the field.
    EXPECT_EQ(kept("twice", 8), (Records{4}));
    EXPECT_EQ(kept("TWICE", 6), (Records{}));  // slot 3 is deleted
    // The physical ID equal to 8 picks slot 8, not the slot whose doubled ID is 8.
    EXPECT_EQ(kept("ID", 8), (Records{8}));
    define("ID");
    // With a calculated field also named ID, the physical field is still the one read, so slot 8
    // again rather than slot 4.
    EXPECT_EQ(kept("ID", 8), (Records{8}));
}

TEST_F(FilterTest, ACallbackSeesEachCandidateOnceAndNothingAboveTheRecords) {
    Build(10, {3, 7});
    Calls calls;
    calls.table = &table_;
    const std::unique_ptr<TFilter> filter = MakeFilter(Record, &calls, false, nullptr);
    ASSERT_TRUE(filter->IsCallback());
    // Candidates as an inversion leaves them: every bit of the two bytes set, 11..16 beyond the records.
    Bits candidates(2, 0xFF);
    // Slot 4 is the only candidate left out among 1..10.
    engine::BitmapClearBit(4, candidates.data());
    bool changed = false;
    filter->Evaluate(candidates, changed);
    // Slots 3 and 7 are deleted yet still reach the callback, because they are candidates; slots
    // 11..16 have no records and never do.
    const Records expected = {1, 2, 3, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(calls.records, expected);
    EXPECT_EQ(calls.ids, (std::vector<std::int32_t>{1, 2, 3, 5, 6, 7, 8, 9, 10}));
    // Of the slots passed to the callback, only the odd ones pass.
    EXPECT_EQ(SetBits(Bits(filter->GetBitmap().begin(), filter->GetBitmap().end())),
              (Records{1, 3, 5, 7, 9}));
    // Evaluating through the callback left the data file's size unchanged.
    EXPECT_EQ(fs::file_size(TableName + ".DAT"), dataSize_);

    calls = Calls{};
    calls.table = &table_;
    calls.answer = false;
    // With the callback rejecting every record, the bitmap comes back empty.
    filter->Evaluate(Live({3, 7}), changed);
    EXPECT_TRUE(SetBits(Bits(filter->GetBitmap().begin(), filter->GetBitmap().end())).empty());
}

TEST_F(FilterTest, ACallbackThrowPassesOutAndTheNextEvaluationWorks) {
    Build(10);
    Calls calls;
    calls.table = &table_;
    calls.throws = true;
    const std::unique_ptr<TFilter> filter = MakeFilter(Record, &calls, false, nullptr);
    bool changed = false;
    // The callback's exception leaves Evaluate unchanged in type.
    EXPECT_THROW(filter->Evaluate(Live({}), changed), std::runtime_error);
    calls = Calls{};
    calls.table = &table_;
    filter->Evaluate(Live({}), changed);
    // After the throw the same filter runs again and calls the callback once for each of the 10
    // slots.
    EXPECT_EQ(calls.records.size(), 10u);
}

TEST_F(FilterTest, UnderAnotherParentEverySlotIsReadAndDeletedSlotsKeepTheirBit) {
    Build(10, {3, 7});
    Calls calls;
    calls.table = &table_;
    calls.answer = false;
    Bits bits(3, 0);
    bool changed = false;
    // Under opOr the bits start clear; the callback is called only for live slots, and rejects
    // them all.
    engine::EvaluateRecords(table_, bits, changed, {nullptr, Record, &calls}, engine::opOr);
    EXPECT_EQ(calls.records, (Records{1, 2, 4, 5, 6, 8, 9, 10}));
    // The deleted slots 3 and 7 end with their bits set although no callback call or condition
    // passed them.
    EXPECT_EQ(SetBits(bits), (Records{3, 7}));
    EXPECT_EQ(fs::file_size(TableName + ".DAT"), dataSize_);
}

TEST_F(FilterTest, CreatingChecksTheConditionFirst) {
    Build(4);
    std::unique_ptr<TFilter> filter;
    const auto create = [&](engine::TRecordFilterProc callback, engine::TExprNode* tree, const Bits& blob) {
        return TFilter::Create(table_, callback, nullptr, false, false, tree, blob, filter);
    };
    // No callback, no tree and no blob: nothing to filter by, and no filter is produced.
    EXPECT_EQ(create(nullptr, nullptr, {}), engine::ErrInvalidFilterExpression);
    EXPECT_FALSE(filter);
    // Twelve zero bytes are not an acceptable blob.
    EXPECT_EQ(create(nullptr, nullptr, Bits(12, 0)), engine::ErrInvalidFilterExpression);
    EXPECT_FALSE(filter);
    // A blob naming a field the table lacks throws an engine error carrying ErrInvalidField
    // instead of returning a code.
    EXPECT_EQ(
        EngineCode([&] { create(nullptr, nullptr, filterblobtest::StringComparisonBlob("NAME", "x")); }),
        engine::ErrInvalidField);
    EXPECT_FALSE(filter);
    // A callback given with a condition is ignored.
    auto tree = Binary(engine::opEqual, Column(IdField, Int(0)), Const(Int(2)));
    EXPECT_EQ(create(Record, tree.get(), {}), 0);
    ASSERT_TRUE(filter);
    EXPECT_FALSE(filter->IsCallback());
    EXPECT_EQ(filter->Expression(), tree.get());
}

TEST_F(FilterTest, SetExpressionKeepsTheOldConditionOnFailureAndFreesOnlyItsOwn) {
    Build(6);
    auto borrowed = Binary(engine::opEqual, Column(IdField, Int(0)), Const(Int(2)));
    std::unique_ptr<TFilter> filter = MakeFilter(nullptr, nullptr, false, borrowed.get());
    // Both failures leave the borrowed tree in place, which the next line checks.
    EXPECT_EQ(filter->SetExpression(Bits(20, 0xEE), nullptr, false), engine::ErrInvalidFilterExpression);
    EXPECT_EQ(filter->SetExpression({}, nullptr, false), engine::ErrInvalidFilterExpression);
    EXPECT_EQ(filter->Expression(), borrowed.get());
    // The borrowed tree stays the caller's: replacing it must not free it.
    EXPECT_EQ(
        filter->SetExpression(filterblobtest::StringComparisonBlob("TESTTYPE", "alpha"), nullptr, false), 0);
    EXPECT_TRUE(filter->OwnsExpression());
    // The borrowed tree is still readable after being replaced, so the filter did not free it.
    EXPECT_EQ(borrowed->Right->Value.GetInt32(), 2);
    // An owned tree replaced by another: the filter frees the first (the leak check would see it otherwise).
    EXPECT_EQ(filter->SetExpression(
                  {}, Binary(engine::opEqual, Column(IdField, Int(0)), Const(Int(4))).release(), true),
              0);
    bool changed = false;
    filter->Evaluate(Live({}), changed);
    // ID = 4 passes only slot 4.
    EXPECT_EQ(SetBits(Bits(filter->GetBitmap().begin(), filter->GetBitmap().end())), (Records{4}));
    EXPECT_EQ(filter->SetExpression({}, borrowed.get(), false), 0);
    filter->Evaluate(Live({}), changed);
    // Back on the borrowed tree, ID = 2 passes only slot 2.
    EXPECT_EQ(SetBits(Bits(filter->GetBitmap().begin(), filter->GetBitmap().end())), (Records{2}));
}

TEST_F(FilterTest, UpdateRecordSizesTheBitmapAndEvaluatesTheRecord) {
    Build(9);
    auto tree = Binary(engine::opLessEqual, Column(IdField, Int(0)), Const(Int(5)));
    std::unique_ptr<TFilter> filter = MakeFilter(nullptr, nullptr, false, tree.get());
    for (const std::uint32_t slot : {4u, 9u}) {
        engine::RecordPin record;
        ASSERT_TRUE(table_.GetRecord(SlotNumber(slot), false, false, 1, record));
        // The first argument is the bitmap size in bytes; slot 4 has ID 4 and passes, slot 9 has
        // ID 9 and fails.
        filter->UpdateRecord(2, SlotNumber(slot), record->Image());
    }
    // Two bytes, as passed to UpdateRecord.
    EXPECT_EQ(filter->GetBitmap().size(), 2u);
    EXPECT_EQ(SetBits(Bits(filter->GetBitmap().begin(), filter->GetBitmap().end())), (Records{4}));
    filter->ClearRecordBit(SlotNumber(4));
    EXPECT_TRUE(SetBits(Bits(filter->GetBitmap().begin(), filter->GetBitmap().end())).empty());
    filter->SetBitmapSize(0);
    EXPECT_TRUE(filter->GetBitmap().empty());
}

// The slots the cache holds, most recently used first.
Records CachedSlots(const engine::TDataFile& table) {
    Records slots;
    table.RecordCache().ForEach([&](const engine::TRecord& record) {
        // Cache entries without a slot are skipped.
        if (record.RecordNumber() != engine::NoSlot) slots.push_back(record.RecordNumber().Value);
    });
    return slots;
}

// A condition reads its records run by run outside the cache; the record-by-record view through the cache
// (GetRecord) is the reference. The cases cross several read-aheads, delete slots, leave unwritten changes in
// the cache (values the file does not hold yet, and slots that exist in the cache alone), and take candidates
// dense, sparse and scattered beyond a read-ahead's reach, under AND and under another parent.
TEST_F(FilterTest, AConditionReadRunByRunEqualsTheRecordByRecordView) {
    // A one-slot table is built only so ReadAheadLimit can be read; every case rebuilds the table.
    Build(1);
    const std::uint32_t limit = table_.ReadAheadLimit();
    // The cases below rely on several slots fitting in one read-ahead.
    ASSERT_GT(limit, 8u);
    struct Case {
        std::uint32_t n;
        std::uint32_t deletedEvery;  // 0: none deleted
        int changed;                 // records whose type flips in the cache, not written
        int appended;                // slots that exist in the cache alone
        std::uint32_t candidateEvery;
    };
    // Sizes just below, at and past one read-ahead and beyond three; the last case spaces
    // candidates limit + 3 apart so no two fall in one read-ahead.
    const Case cases[] = {{1, 0, 0, 0, 1},
                          {limit - 1, 7, 0, 0, 1},
                          {limit, 0, 5, 0, 1},
                          {limit + 1, 3, 0, 2, 1},
                          {3 * limit + 7, 11, 40, 3, 1},
                          {3 * limit + 7, 5, 20, 0, 9},
                          {4 * limit, 0, 10, 1, limit + 3}};
    const Bits blob = filterblobtest::StringComparisonBlob("testtype", "alpha");
    // A fixed seed makes the deletions and the changed slots the same on every run.
    std::mt19937 random(59);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " candidates every " << c.candidateEvery);
        Records deleted;
        // Each slot is deleted with a chance of one in deletedEvery.
        for (std::uint32_t slot = 1; c.deletedEvery != 0 && slot <= c.n; ++slot)
            if (random() % c.deletedEvery == 0) deleted.push_back(slot);
        Build(c.n, deleted);
        // The file's images alone, then the unwritten changes on top.
        table_.ClearRecordCache();
        for (int i = 0; i < c.changed; ++i) {
            engine::RecordPin record;
            // Slots are picked at random, so one may be changed twice (flipping back) or be a
            // deleted slot.
            ASSERT_TRUE(table_.GetRecord(SlotNumber(random() % c.n + 1), false, false, 1, record));
            Bytes type(64, 0);
            table_.GetField(false, TypeField, record->Image(), type);
            // Blank and "beta" both become "alpha"; only "alpha" becomes "beta".
            const bool alpha = std::string(reinterpret_cast<const char*>(type.data())) == "alpha";
            SetStoredText(record->Image(), alpha ? "beta" : "alpha");
            record->MarkDirty();
        }
        for (int i = 0; i < c.appended; ++i) {
            // Each appended slot is past the file's last record and exists only in the cache until
            // a flush.
            engine::RecordPin record = table_.TakeFreeSlot(false);
            SetStoredText(record->Image(), i % 2 == 0 ? "alpha" : "beta");
            record->MarkDirty();
        }
        const std::uint32_t highest = table_.GetPhysicalRecordCount();
        // The physical count includes the appended slots, so the reference loop and the candidates
        // reach them.
        ASSERT_EQ(highest, c.n + static_cast<std::uint32_t>(c.appended));
        Bits candidates(highest / 8 + 1, 0);
        for (std::uint32_t slot = 1; slot <= highest; ++slot) {
            const bool live = std::find(deleted.begin(), deleted.end(), slot) == deleted.end();
            // Candidates are the live slots whose number is a multiple of candidateEvery; appended
            // slots are never deleted, so they can be candidates.
            if (live && slot % c.candidateEvery == 0) engine::BitmapSetBit(slot, candidates.data());
        }
        const std::unique_ptr<TFilter> filter = MakeFilter(nullptr, nullptr, false, nullptr, blob);
        const engine::TRecordTest test{filter->Expression(), nullptr, nullptr};
        const Records cachedBefore = CachedSlots(table_);
        // Under opAnd the bits start as the candidates and only passing ones stay set; under opOr
        // they start clear and gain every passing or deleted slot.
        Bits underAnd = candidates;
        Bits underOr(candidates.size(), 0);
        bool changed = false;
        engine::EvaluateRecords(table_, underAnd, changed, test, engine::opAnd);
        engine::EvaluateRecords(table_, underOr, changed, test, engine::opOr);
        EXPECT_FALSE(changed);
        // The condition's run-by-run reads must leave the cache's contents and order as they were.
        EXPECT_EQ(CachedSlots(table_), cachedBefore) << "a condition's records entered the cache";

        Records expectAnd;
        Records expectOr;
        for (std::uint32_t slot = 1; slot <= highest; ++slot) {
            engine::RecordPin record;
            // Reading through the cache makes the reference see the unwritten changes and the
            // appended slots.
            ASSERT_TRUE(table_.GetRecord(SlotNumber(slot), false, false, 1, record));
            // Under opOr a deleted slot's bit ends set, as the previous test shows; under opAnd it
            // never does.
            if (record->Status() != 0) {
                expectOr.push_back(slot);
                continue;
            }
            if (!engine::EvaluateRecord(table_, record->Image(), SlotNumber(slot), test)) continue;
            expectOr.push_back(slot);
            if (engine::BitmapTestBit(slot, candidates.data())) expectAnd.push_back(slot);
        }
        // For tables past ten slots at least one candidate passes, so the AND comparison is not
        // between two empty lists.
        if (c.n > 10) EXPECT_FALSE(expectAnd.empty());
        EXPECT_EQ(SetBits(underAnd), expectAnd);
        EXPECT_EQ(SetBits(underOr), expectOr);
    }
}

}  // namespace
