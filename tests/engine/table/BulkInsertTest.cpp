#include "engine/table/BulkInsert.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/values/InstalledLocales.h"
#include "tests/engine/support/LocaleDoubles.h"
#include "tests/engine/support/RecordImages.h"
#include "tests/engine/support/TableFixture.h"

namespace {

using namespace enginetest;
using engine::TDataFile;
using Image = std::vector<std::uint8_t>;

// A locale whose string order is not the bytes': keys compare through its collation, not byte by byte.
constexpr std::uint16_t kLanguageId = 0x0409;

// Fields: 1 N (integer, a different value in every row), 2 S (string, repeating, of mixed case), 3 F (float),
// 4 G (integer, a few values repeating), 5 C (string, distinct values of mixed case).
std::vector<engine::TFieldDesc> Fields() {
    return {FieldDef(1, "N", engine::FieldTypeInteger), FieldDef(2, "S", engine::FieldTypeString, 20),
            FieldDef(3, "F", engine::FieldTypeFloat), FieldDef(4, "G", engine::FieldTypeInteger),
            FieldDef(5, "C", engine::FieldTypeString, 12)};
}

engine::TIndexDescriptor With(engine::TIndexDescriptor index, std::uint8_t compression,
                              std::uint8_t descending = 0, std::uint8_t caseInsensitive = 0) {
    index.Compression = compression;
    index.Descending = descending;
    index.CaseInsensitive = caseInsensitive;
    return index;
}

engine::TIndexDescriptor FieldDescending(engine::TIndexDescriptor index, std::size_t field) {
    index.FieldDescending.at(field) = 1;
    return index;
}

// Row i of n, its N one of base + 1 .. base + n. Some rows leave S or F blank, so that keys with a null
// field are among them.
Image Row(TDataFile& table, std::uint32_t i, std::uint32_t n, std::uint32_t base = 0) {
    static const char* const kWords[] = {"apple", "Apple", "banana", "BANANA", "cherry", "", "Date", "date"};
    const auto number = static_cast<std::int32_t>(base + static_cast<std::uint64_t>(i) * 7919 % n) + 1;
    FieldValues values = {{1, I32(number)},
                          {4, I32(static_cast<std::int32_t>(i % 13) - 6)},
                          {5, Str((i % 2 == 0 ? "k" : "K") + std::to_string(number))}};
    const std::string word = kWords[i % 8];
    if (!word.empty()) values.push_back({2, Str(word + std::to_string(i % 5))});
    if (i % 11 != 0) values.push_back({3, F64(static_cast<double>(number) * 0.25 - 40.0)});
    return NewImage(table, values);
}

struct Case {
    const char* name;
    std::vector<engine::TIndexDescriptor> indexes;
    std::uint32_t rows;
    bool allowNoPrimary = false;
    std::uint16_t languageId = 0;
};

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"integer primary, many pages", {IndexDef("", {1})}, 3000},
        {"empty table", {IndexDef("", {1}), IndexDef("ByS", {2})}, 0},
        {"one row", {IndexDef("", {1}), IndexDef("ByS", {2})}, 1},
        {"compressed leaves, many pages",
         {With(IndexDef("", {1}), 3), With(IndexDef("ByS", {2}), 3), With(IndexDef("ByC", {5}), 1),
          With(IndexDef("ByG", {4}), 2)},
         4000},
        {"descending", {With(IndexDef("", {1}), 0, 1), With(IndexDef("ByF", {3}), 3, 1)}, 2500},
        {"case-insensitive", {IndexDef("", {1}), With(IndexDef("ByS", {2}), 0, 0, 1)}, 2000},
        {"unique secondary",
         {IndexDef("", {4, 1}), IndexDef("ByC", {5}, true), IndexDef("ByN", {1}, true)},
         2000},
        {"composite, a field descending",
         {IndexDef("", {1}), FieldDescending(IndexDef("ByGS", {4, 2, 1}), 1),
          With(IndexDef("BySF", {2, 3}), 3)},
         3000},
        {"float key", {IndexDef("", {3, 1}), IndexDef("ByF", {3})}, 1500},
        {"no primary index",
         {IndexDef("", {}), IndexDef("ByS", {2}), IndexDef("ByN", {1}, true)},
         1500,
         true},
        {"collation",
         {IndexDef("", {1}), IndexDef("ByS", {2}), With(IndexDef("ByC", {5}), 3, 0, 1),
          FieldDescending(IndexDef("BySN", {2, 1}), 0)},
         2000,
         false,
         kLanguageId},
    };
    return cases;
}

class BulkInsertTest : public TableTest {
protected:
    // The tables are closed before the fixture checks them.
    struct Tables {
        TDataFile rowByRow;
        TDataFile bulk;
    };

    void Create(const Case& c, const std::string& name) {
        std::vector<engine::TFieldDesc> fields = Fields();
        std::vector<engine::TIndexDescriptor> indexes = c.indexes;
        TableOptions options;
        options.allowNoPrimary = c.allowNoPrimary;
        options.languageId = c.languageId;
        CreateTable(name, fields, indexes, options);
    }

    static void Open(TDataFile& table, const std::string& name) {
        table.SetFileName(name);
        table.SetExclusive(true);
        table.Open();
        table.SetSkipDuplicatePreCheck(true);
    }

    // The table's records in its current order: walking forward, and walking back (given back reversed).
    static std::vector<Image> Walk(TDataFile& table, bool forward) {
        std::vector<Image> records;
        Image image(table.GetRecordBufferSize());
        if (forward) {
            table.SetToBegin();
            while (table.GetNextRecord(image) == 0) records.push_back(image);
        } else {
            table.SetToEnd();
            while (table.GetPriorRecord(image) == 0) records.insert(records.begin(), image);
        }
        return records;
    }

    // Every operation of the table's indexes answers the same on both tables: counts, walks both ways, a key
    // search of every few records (with its ordinal), and a jump to an ordinal.
    static void ExpectSameIndexes(TDataFile& expected, TDataFile& actual, const std::string& label) {
        std::vector<int> numbers = {engine::NaturalOrderIndex};
        for (int n = 0; n <= expected.GetIndexCount(); ++n) numbers.push_back(n);
        if (expected.IndexFile().HasNoPrimaryIndex()) numbers.erase(numbers.begin() + 1);
        for (const int n : numbers) {
            SCOPED_TRACE(label + ", index " + std::to_string(n));
            expected.SetIndexNumber(n);
            actual.SetIndexNumber(n);
            ASSERT_EQ(actual.GetRecordCount(), expected.GetRecordCount());
            const std::vector<Image> records = Walk(expected, true);
            ASSERT_EQ(records.size(), static_cast<std::size_t>(expected.GetRecordCount()));
            EXPECT_EQ(Walk(actual, true), records);
            EXPECT_EQ(Walk(actual, false), records);
            EXPECT_EQ(Walk(expected, false), records);
            if (n == engine::NaturalOrderIndex) continue;
            // A key that several records share (a non-unique index's key without its record ID) finds one of
            // them: the same one in both trees.
            Image found(actual.GetRecordBufferSize());
            Image wanted(expected.GetRecordBufferSize());
            for (std::size_t i = 0; i < records.size(); i += 7) {
                ASSERT_TRUE(expected.FindKey(false, records[i], 0, false, 0, wanted)) << i;
                ASSERT_TRUE(actual.FindKey(false, records[i], 0, false, 0, found)) << i;
                EXPECT_EQ(found, wanted) << i;
                EXPECT_EQ(actual.GetRecNo(), expected.GetRecNo()) << i;
                const std::size_t at = static_cast<std::size_t>(actual.GetRecNo());
                ASSERT_GE(at, 1u);
                EXPECT_EQ(found, records[at - 1]) << i;
                if (actual.GetNextRecord(found) == 0) {
                    EXPECT_EQ(found, records[at]) << i;
                }
            }
            if (records.empty()) continue;
            const auto middle = static_cast<std::int32_t>(records.size() / 2 + 1);
            actual.GotoRecNo(middle);
            ASSERT_EQ(actual.GetCurrentRecord(found, false), 0);
            EXPECT_EQ(found, records[static_cast<std::size_t>(middle - 1)]);
        }
    }

    const DictionaryCollation collation_;
    const DefaultFormats formats_;
    // Installed until after tarnis-check has seen the tables.
    const engine::InstalledLocale locale_{kLanguageId, 0, collation_, formats_};
};

// The bulk-built table is the table the same records inserted one by one give, through every index, and it
// stays so as records are inserted, changed and deleted afterwards (pages split and merge from the built
// tree). tarnis-check then finds both tables clean.
TEST_F(BulkInsertTest, GivesTheTableRowByRowInsertsGive) {
    int number = 0;
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        const std::string name = "t" + std::to_string(++number);
        Create(c, name + "a");
        Create(c, name + "b");
        Tables tables;
        Open(tables.rowByRow, name + "a");
        Open(tables.bulk, name + "b");
        {
            engine::TBulkInsert bulk(tables.bulk);
            EXPECT_TRUE(bulk.Bulk());
            for (std::uint32_t i = 0; i < c.rows; ++i) {
                Image image = Row(tables.rowByRow, i, c.rows);
                Image copy = image;
                tables.rowByRow.InsertRecord(image, true);
                bulk.Add(copy);
                // Each record takes the same ID in both.
                EXPECT_EQ(copy, image);
            }
            bulk.Finish();
        }
        EXPECT_EQ(tables.bulk.GetPhysicalRecordCount(), tables.rowByRow.GetPhysicalRecordCount());
        EXPECT_EQ(tables.bulk.IndexFile().GetRecordCount(), c.rows);
        ExpectSameIndexes(tables.rowByRow, tables.bulk, "built");

        // Changes after the build: inserts among the built keys, deletes that empty and merge pages, and
        // modifies that move keys.
        for (TDataFile* table : {&tables.rowByRow, &tables.bulk}) {
            table->SetIndexNumber(engine::NaturalOrderIndex);
            // New values of N: keys that repeat in an index without a record-ID suffix would take either
            // order among themselves.
            for (std::uint32_t i = 0; i < c.rows / 3; ++i) {
                Image image = Row(*table, i, c.rows / 3, c.rows);
                table->InsertRecord(image, true);
            }
            for (std::uint32_t slot = 2; slot <= c.rows; slot += 2) {
                GoToSlot(*table, engine::SlotNumber(slot));
                if (slot % 4 == 0) {
                    table->DeleteRecord(true);
                } else {
                    Image image(table->CurrentRecord()->Image().begin(),
                                table->CurrentRecord()->Image().end());
                    table->SetField(false, 4, image, std::span<const std::uint8_t>(I32(1000 - slot % 7)));
                    table->ModifyRecord(image, false, true);
                }
            }
        }
        ExpectSameIndexes(tables.rowByRow, tables.bulk, "changed");
    }
}

// A protected table's records and pages are scrambled on disk as its own inserts scramble them.
TEST_F(BulkInsertTest, ScramblesAProtectedTable) {
    engine::GetEngineSession().AddPassword("Sesame");
    std::vector<engine::TFieldDesc> fields = Fields();
    std::vector<engine::TIndexDescriptor> indexes = {IndexDef("", {1}), With(IndexDef("ByS", {2}), 3)};
    TableOptions options;
    options.isProtected = true;
    options.password = "Sesame";
    CreateTable("pa", fields, indexes, options);
    CreateTable("pb", fields, indexes, options);
    Tables tables;
    Open(tables.rowByRow, "pa");
    Open(tables.bulk, "pb");
    {
        engine::TBulkInsert bulk(tables.bulk);
        EXPECT_TRUE(bulk.Bulk());
        for (std::uint32_t i = 0; i < 1200; ++i) {
            Image image = Row(tables.rowByRow, i, 1200);
            tables.rowByRow.InsertRecord(image, true);
            bulk.Add(image);
        }
        bulk.Finish();
    }
    // Read back from the files, not from what the handle still holds.
    tables.bulk.Close();
    Open(tables.bulk, "pb");
    ExpectSameIndexes(tables.rowByRow, tables.bulk, "reopened");
}

// A fill given up part-way leaves the table empty and working; a table that is not the handle's alone, or
// that holds records, takes every record through InsertRecord.
TEST_F(BulkInsertTest, FallsBackOrLeavesNothingBehind) {
    const Case& c = Cases().front();
    Create(c, "given-up");
    Create(c, "used");
    Create(c, "expected");
    Tables tables;
    Open(tables.bulk, "given-up");
    {
        engine::TBulkInsert bulk(tables.bulk);
        for (std::uint32_t i = 0; i < 2000; ++i) {
            Image image = Row(tables.bulk, i, 2000);
            bulk.Add(image);
        }
    }
    EXPECT_EQ(tables.bulk.GetPhysicalRecordCount(), 0u);
    EXPECT_EQ(tables.bulk.GetRecordCount(), 0);
    Image image = Row(tables.bulk, 0, 1);
    tables.bulk.InsertRecord(image, true);
    EXPECT_EQ(tables.bulk.GetRecordCount(), 1);
    tables.bulk.Close();

    Open(tables.bulk, "used");
    Open(tables.rowByRow, "expected");
    for (TDataFile* table : {&tables.bulk, &tables.rowByRow}) {
        Image first = Row(*table, 0, 100);
        table->InsertRecord(first, true);
    }
    {
        // Not empty: the records go one by one, after the one there.
        engine::TBulkInsert bulk(tables.bulk);
        EXPECT_FALSE(bulk.Bulk());
        for (std::uint32_t i = 1; i < 100; ++i) {
            Image row = Row(tables.bulk, i, 100);
            Image copy = row;
            tables.rowByRow.InsertRecord(row, true);
            bulk.Add(copy);
        }
        bulk.Finish();
    }
    tables.bulk.Refresh();
    ExpectSameIndexes(tables.rowByRow, tables.bulk, "one by one");
    tables.bulk.EmptyTable();
    tables.bulk.SetSkipDuplicatePreCheck(false);
    EXPECT_FALSE(engine::TBulkInsert(tables.bulk).Bulk());
}

}  // namespace
