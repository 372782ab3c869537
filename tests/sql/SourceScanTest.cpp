#include "sql/SourceScan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/EngineError.h"
#include "engine/table/DataFile.h"
#include "engine/values/FieldTypes.h"
#include "tests/engine/support/RecordImages.h"
#include "tests/engine/support/TableFixture.h"

namespace {

using enginetest::I32;

// T: ID (primary), N integer, S a string of 40: 4000 records, several read-ahead runs of about 600 slots.
// Every seventh record is deleted, and so is a stretch of 1500 (longer than a run) in the middle.
constexpr std::int32_t kRecords = 4000;

class SourceScan : public enginetest::TableTest {
protected:
    void SetUp() override { MakeTable("T"); }

    static void MakeTable(const std::string& name) {
        std::vector<engine::TFieldDesc> fields = {enginetest::FieldDef(1, "ID", engine::FieldTypeInteger),
                                                  enginetest::FieldDef(2, "N", engine::FieldTypeInteger),
                                                  enginetest::FieldDef(3, "S", engine::FieldTypeString, 40)};
        std::vector<engine::TIndexDescriptor> indexes = {enginetest::IndexDef("", {1})};
        enginetest::CreateTable(name, fields, indexes);
        engine::TDataFile table;
        table.SetFileName(name);
        table.SetExclusive(true);
        table.Open();
        for (std::int32_t i = 1; i <= kRecords; ++i) {
            // The IDs fall as the slots rise: the primary index's order is not the natural one.
            enginetest::Insert(table, {{1, I32(kRecords + 1 - i)}, {2, I32(i)}, {3, enginetest::Str("r")}});
        }
        for (std::int32_t i = 1; i <= kRecords; ++i) {
            if (i % 7 != 0 && (i < 1200 || i > 2700)) continue;
            enginetest::GoToSlot(table, engine::SlotNumber(static_cast<std::uint32_t>(i)));
            table.DeleteRecord(true);
        }
        table.Close();
    }

    static void Open(engine::TDataFile& table, const std::string& name, bool readOnly, bool strict = false) {
        table.SetFileName(name);
        table.SetReadOnly(readOnly);
        table.SetStrictChangeDetection(strict);
        table.Open();
        table.SetIndexNumber(engine::NaturalOrderIndex);
    }

    static std::int32_t N(const engine::TDataFile& table, std::span<const std::uint8_t> image) {
        std::vector<std::uint8_t> value(4);
        table.GetField(false, 2, image, value);
        std::int32_t n = 0;
        std::memcpy(&n, value.data(), sizeof n);
        return n;
    }

    // The N of every record the walk gives, the images compared whole with the cursor's.
    static std::vector<std::int32_t> Walk(engine::TDataFile& table, bool scan) {
        std::vector<std::int32_t> values;
        std::vector<std::uint8_t> image(table.GetRecordBufferSize());
        sql::TSourceScan rows(table);
        if (scan) {
            rows.Rewind();
            while (rows.Next(image)) values.push_back(N(table, image));
        } else {
            table.SetToBegin();
            while (table.GetNextRecord(image) == 0) values.push_back(N(table, image));
        }
        return values;
    }
};

bool ThirdN(void* /*clientData*/, const std::uint8_t* image, engine::SlotNumber /*slot*/) {
    std::int32_t n = 0;
    // N's flag byte follows the record header and ID's five bytes.
    std::memcpy(&n, image + engine::FirstFieldOffset + 5 + 1, sizeof n);
    return n % 3 == 0;
}

TEST_F(SourceScan, GivesWhatTheCursorGivesInNaturalOrder) {
    struct Case {
        const char* name;
        std::function<void(engine::TDataFile&)> setUp;
    };
    const std::vector<Case> cases = {
        {"every record", [](engine::TDataFile&) {}},
        {"a filter",
         [](engine::TDataFile& table) {
             engine::TFilter* handle = nullptr;
             ASSERT_EQ(table.AddFilter(nullptr, {}, handle, true, ThirdN, false, nullptr), 0);
             ASSERT_EQ(table.ActivateFilter(handle), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine::TDataFile table;
        Open(table, "T", true);
        c.setUp(table);
        sql::TSourceScan rows(table);
        rows.Rewind();
        EXPECT_TRUE(rows.ReadsRuns());
        std::vector<std::uint8_t> image(table.GetRecordBufferSize());
        std::vector<std::uint8_t> expected(table.GetRecordBufferSize());
        table.SetToBegin();
        std::size_t count = 0;
        while (table.GetNextRecord(expected) == 0) {
            ASSERT_TRUE(rows.Next(image)) << count;
            ASSERT_EQ(image, expected) << count;
            ++count;
        }
        EXPECT_FALSE(rows.Next(image));
        EXPECT_EQ(count, static_cast<std::size_t>(table.GetRecordCount()));
        EXPECT_GT(count, 500u);
    }
}

// Another order, or a check for changes at every step, is the cursor's own walk.
TEST_F(SourceScan, WalksByTheCursorWhereItsWalkDiffers) {
    struct Case {
        const char* name;
        bool strict;
        int index;
    };
    for (const Case& c : {Case{"index order", false, 0}, Case{"strict change detection", true, 255}}) {
        SCOPED_TRACE(c.name);
        engine::TDataFile table;
        Open(table, "T", true, c.strict);
        table.SetIndexNumber(c.index);
        const std::vector<std::int32_t> cursor = Walk(table, false);
        sql::TSourceScan rows(table);
        rows.Rewind();
        EXPECT_FALSE(rows.ReadsRuns());
        EXPECT_EQ(Walk(table, true), cursor);
        if (c.index == 0) {
            EXPECT_GT(cursor.front(), cursor.back());
        }
    }
}

// Another program's changes show from the walk's next run on, as they show to the cursor's walk: a record
// of the run being read keeps its old value, a later one deleted is gone and one added comes.
TEST_F(SourceScan, MeetsAnotherProgramsChangesAtTheNextRun) {
    MakeTable("U");
    std::vector<std::vector<std::int32_t>> walks;
    for (const bool scan : {false, true}) {
        const std::string name = scan ? "T" : "U";
        engine::TDataFile reader;
        Open(reader, name, true);
        engine::TDataFile writer;
        Open(writer, name, false);
        std::vector<std::int32_t> values;
        std::vector<std::uint8_t> image(reader.GetRecordBufferSize());
        sql::TSourceScan rows(reader);
        const auto next = [&] {
            if (scan) return rows.Next(image);
            return reader.GetNextRecord(image) == 0;
        };
        if (scan) {
            rows.Rewind();
        } else {
            reader.SetToBegin();
        }
        // Ten records in, the walk reads a run that holds slot 20.
        for (int i = 0; i < 10; ++i) {
            ASSERT_TRUE(next());
            values.push_back(N(reader, image));
        }

        std::vector<std::uint8_t> changed(writer.GetRecordBufferSize());
        enginetest::GoToSlot(writer, engine::SlotNumber(20));
        ASSERT_EQ(writer.GetCurrentRecord(changed, true), 0);
        writer.SetField(false, 2, changed, std::span<const std::uint8_t>(I32(-20)));
        writer.ModifyRecord(changed, true, true);
        enginetest::GoToSlot(writer, engine::SlotNumber(3501));
        ASSERT_EQ(writer.GetCurrentRecord(changed, true), 0);
        writer.DeleteRecord(true);
        enginetest::Insert(writer, {{1, I32(9999)}, {2, I32(-1)}});

        while (next()) values.push_back(N(reader, image));
        walks.push_back(values);
    }
    EXPECT_EQ(walks[1], walks[0]);
    const std::vector<std::int32_t>& values = walks[1];
    EXPECT_EQ(std::count(values.begin(), values.end(), 20), 1);
    EXPECT_EQ(std::count(values.begin(), values.end(), -1), 1);
    EXPECT_EQ(std::count(values.begin(), values.end(), 3501), 0);
    EXPECT_EQ(std::count(values.begin(), values.end(), 3502), 1);
}

}  // namespace
