#include "engine/table/InPlaceUpdate.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/table/ChangeUnit.h"
#include "engine/table/Filter.h"
#include "tests/engine/support/RawTableFile.h"
#include "tests/engine/support/RecordImages.h"
#include "tests/engine/support/RecordTestTable.h"
#include "tests/engine/support/TableFixture.h"

namespace {

using namespace enginetest;
using engine::SlotNumber;
using Image = std::vector<std::uint8_t>;

// A people table (RecordTestTable.h).
constexpr int kRows = 120;
constexpr std::uint16_t kNameField = PeopleNameField;
constexpr std::uint16_t kNoteField = PeopleNoteField;

// The filter the walk runs under: records whose NOTE is still "x".
bool NoteIsX(void* table, const std::uint8_t* image, SlotNumber) {
    auto& owner = *static_cast<engine::TDataFile*>(table);
    const std::span<const std::uint8_t> record(image, owner.GetRecordBufferSize());
    return StoredText(owner, record, kNoteField) == "x";
}

// A row as a statement changes it: its NOTE (the row leaves the filter), and in every seventh slot its NAME
// too (a key change).
Image Changed(engine::TDataFile& table, int slot) {
    Image image(table.CurrentRecord()->Image().begin(), table.CurrentRecord()->Image().end());
    table.SetField(false, kNoteField, image,
                   std::span<const std::uint8_t>(Str("changed " + std::to_string(slot))));
    if (slot % 7 == 0) {
        table.SetField(false, kNameField, image,
                       std::span<const std::uint8_t>(Str("m" + std::to_string(slot))));
    }
    return image;
}

class InPlaceUpdateTest : public TableTest {
protected:
    // Opens the table, shared or exclusive, with the NOTE filter active.
    static void Open(engine::TDataFile& table, const std::string& name, bool exclusive) {
        table.SetFileName(name);
        table.SetExclusive(exclusive);
        table.Open();
        engine::TFilter* filter = nullptr;
        ASSERT_EQ(table.AddFilter(&table, {}, filter, true, NoteIsX, false, nullptr), 0);
        ASSERT_EQ(table.ActivateFilter(filter), 0);
    }

    // Changes every `every`-th row, through ModifyRecord alone or through an in-place update (ModifyRecord
    // for the rows it leaves), in a change unit on a shared table; answers how many it rewrote in place.
    static int Run(engine::TDataFile& table, int every, bool inPlace) {
        engine::TChangeUnit unit(table);
        std::optional<engine::TInPlaceUpdate> update;
        if (inPlace) update.emplace(table);
        int rewritten = 0;
        for (int slot = every; slot <= kRows; slot += every) {
            GoToSlot(table, SlotNumber(static_cast<std::uint32_t>(slot)));
            Image image = Changed(table, slot);
            if (update && update->Modify(image)) {
                ++rewritten;
                continue;
            }
            table.ModifyRecord(image, false, true);
        }
        if (update) update->Finish();
        unit.Commit();
        return rewritten;
    }
};

// The table comes out as ModifyRecord leaves it, to other programs (both indexes, every record) and to the
// handle itself (the records its filter keeps, in natural order and by name), whether few rows are rewritten
// (each one's bitmaps brought up to date) or most (the bitmaps rebuilt whole), shared in a change unit or
// exclusive.
TEST_F(InPlaceUpdateTest, LeavesTheTableModifyRecordLeaves) {
    for (const bool exclusive : {false, true}) {
        for (const int every : {10, 1}) {
            SCOPED_TRACE(std::string(exclusive ? "exclusive" : "shared") + ", every " +
                         std::to_string(every));
            CreatePeopleTable("expected", kRows);
            CreatePeopleTable("rewritten", kRows);
            int rewritten = 0;
            {
                engine::TDataFile expected;
                engine::TDataFile actual;
                Open(expected, "expected", exclusive);
                Open(actual, "rewritten", exclusive);
                Run(expected, every, false);
                rewritten = Run(actual, every, true);
                // First in the order the walk left, whose switch would rebuild the bitmaps; then in the
                // others.
                for (const int index : {-1, int{engine::NaturalOrderIndex}, 1}) {
                    if (index >= 0) {
                        expected.SetIndexNumber(index);
                        actual.SetIndexNumber(index);
                    }
                    EXPECT_EQ(actual.GetRecordCount(), expected.GetRecordCount());
                    Image a(actual.GetRecordBufferSize());
                    Image e(expected.GetRecordBufferSize());
                    expected.SetToBegin();
                    actual.SetToBegin();
                    while (expected.GetNextRecord(e) == 0) {
                        ASSERT_EQ(actual.GetNextRecord(a), 0);
                        EXPECT_EQ(a, e);
                    }
                    EXPECT_NE(actual.GetNextRecord(a), 0);
                }
            }
            // The rows whose NAME changed went through ModifyRecord.
            int kept = 0;
            for (int slot = every; slot <= kRows; slot += every) kept += slot % 7 != 0 ? 1 : 0;
            EXPECT_EQ(rewritten, kept);
            EXPECT_EQ(PeopleContents("rewritten"), PeopleContents("expected"));
        }
    }
}

// Only a table the statement holds for itself takes rewrites in place: a shared table outside a change unit,
// a transaction and a table with large-object fields leave every row to ModifyRecord.
TEST_F(InPlaceUpdateTest, LeavesOtherTablesToModifyRecord) {
    CreatePeopleTable("t", kRows);
    engine::TDataFile table;
    table.SetFileName("t");
    table.Open();
    GoToSlot(table, SlotNumber(1));
    Image image = Changed(table, 1);
    const Image before(table.CurrentRecord()->Image().begin(), table.CurrentRecord()->Image().end());
    EXPECT_FALSE(engine::TInPlaceUpdate(table).Modify(image));
    table.StartTransaction();
    {
        engine::TChangeUnit unit(table);
        EXPECT_FALSE(engine::TInPlaceUpdate(table).Modify(image));
    }
    table.Rollback();
    EXPECT_EQ(Image(table.CurrentRecord()->Image().begin(), table.CurrentRecord()->Image().end()), before);
    table.Close();

    std::vector<engine::TFieldDesc> fields = {FieldDef(1, "ID", engine::FieldTypeInteger),
                                              FieldDef(2, "MEMO", engine::FieldTypeBlob)};
    std::vector<engine::TIndexDescriptor> indexes = {IndexDef("", {1})};
    CreateTable("memo", fields, indexes);
    engine::TDataFile memo;
    memo.SetFileName("memo");
    memo.SetExclusive(true);
    memo.Open();
    Insert(memo, {{1, I32(1)}});
    GoToSlot(memo, SlotNumber(1));
    Image row(memo.CurrentRecord()->Image().begin(), memo.CurrentRecord()->Image().end());
    EXPECT_FALSE(engine::TInPlaceUpdate(memo).Modify(row));
}

}  // namespace
