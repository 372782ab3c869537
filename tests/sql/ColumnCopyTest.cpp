/*
 * Checks that sql::TColumnCopy, built by Between from a source and a result field descriptor,
 * fills a result record image exactly as reading each field of S with GetField and writing it into
 * R with SetField would. SetUp creates and opens S, whose first field is autoincrement, and R,
 * whose first field is a plain integer, both exclusively; TearDown closes both before the base
 * teardown. Source images carry blanks with leftover bytes, flags other than 1, awkward strings
 * and booleans other than 0 and 1, so both paths must agree on each of them. Further tests fix
 * which field pairs Between accepts and that Apply refuses images too short for the field.
 */
#include "sql/ColumnCopy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/records/RecordHeader.h"
#include "engine/table/DataFile.h"
#include "engine/values/FieldTypes.h"
#include "tests/engine/support/TableFixture.h"

namespace {

using enginetest::FieldDef;

// The source S has a field of every stored type, its first an autoincrement field; the result R the same
// fields, the first a plain integer, as a copied SELECT's result table gets them.
std::vector<engine::TFieldDesc> Fields(bool autoInc) {
    // Only the source's first field gets the autoincrement subtype; every other definition is the
    // same in S and R, so field n of one matches field n of the other.
    return {FieldDef(1, "ID", engine::FieldTypeInteger, 0, 0, autoInc ? engine::FieldSubTypeAutoInc : 0),
            FieldDef(2, "SI", engine::FieldTypeSmallInt),
            FieldDef(3, "I", engine::FieldTypeInteger),
            FieldDef(4, "W", engine::FieldTypeWord),
            FieldDef(5, "L", engine::FieldTypeLongWord),
            FieldDef(6, "B", engine::FieldTypeBoolean),
            FieldDef(7, "F", engine::FieldTypeFloat),
            FieldDef(8, "N", engine::FieldTypeBcd, 0, 2),
            FieldDef(9, "D", engine::FieldTypeDate),
            FieldDef(10, "T", engine::FieldTypeTime),
            FieldDef(11, "DT", engine::FieldTypeDateTime),
            FieldDef(12, "S", engine::FieldTypeString, 10),
            FieldDef(13, "Y", engine::FieldTypeBytes, 4)};
}

class ColumnCopy : public enginetest::TableTest {
protected:
    void SetUp() override {
        for (const bool source : {true, false}) {
            std::vector<engine::TFieldDesc> fields = Fields(source);
            std::vector<engine::TIndexDescriptor> indexes;
            enginetest::TableOptions options;
            // No index is defined, so the table must be allowed to lack a primary index.
            options.allowNoPrimary = true;
            enginetest::CreateTable(source ? "S" : "R", fields, indexes, options);
            engine::TDataFile& table = source ? source_ : result_;
            table.SetFileName(source ? "S" : "R");
            table.SetExclusive(true);
            table.Open();
        }
    }

    void TearDown() override {
        source_.Close();
        result_.Close();
        TableTest::TearDown();
    }

    // The stored bytes of every field of S, as another program may have written them: the flag byte
    // (0: blank), then the value's bytes.
    std::vector<std::uint8_t> SourceImage(int variant) {
        std::vector<std::uint8_t> image(source_.GetRecordBufferSize());
        source_.InitRecord(image);
        // The record id byte differs per variant, so each image differs there as well as in its
        // fields.
        image[engine::RecordIdOffset] = static_cast<std::uint8_t>(40 + variant);
        // Starting at 2 leaves the autoincrement ID field as InitRecord set it.
        for (std::uint16_t n = 2; n <= source_.PhysicalFields().size(); ++n) {
            const engine::TFieldDesc& field = source_.GetFieldDesc(false, n);
            std::uint8_t* const flag = image.data() + field.Offset;
            // Blank with bytes left behind, a value, a value under another flag than 1.
            *flag = variant == 0 ? 0 : variant == 1 ? 1 : 7;
            for (std::size_t i = 0; i < field.StoredSize; ++i)
                flag[1 + i] = static_cast<std::uint8_t>(0x31 + (i * 7 + n + variant) % 40);
        }
        return image;
    }

    // A string as stored, which may lack its zero or end in blanks.
    void StoreString(std::vector<std::uint8_t>& image, const std::string& bytes) {
        const engine::TFieldDesc& field = source_.GetFieldDesc(false, 12);
        image[field.Offset] = 1;
        // Zero-filling first leaves zeros after a short text; a text longer than StoredSize is cut
        // there, so the field may hold no zero at all.
        std::fill_n(image.begin() + field.Offset + 1, field.StoredSize, 0);
        std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), field.StoredSize),
                    image.begin() + field.Offset + 1);
    }

    // The result record as the field calls build it: each value read from S and, unless blank, written.
    std::vector<std::uint8_t> ThroughFields(std::span<const std::uint8_t> source) {
        std::vector<std::uint8_t> image(result_.GetRecordBufferSize());
        result_.InitRecord(image);
        for (std::uint16_t n = 1; n <= source_.PhysicalFields().size(); ++n) {
            std::array<std::uint8_t, 256> bytes{};
            // A true return marks a blank field, which is skipped, so that field of the result
            // keeps what InitRecord wrote.
            if (source_.GetField(false, n, source, bytes)) continue;
            result_.SetField(true, n, image, std::span<const std::uint8_t>(bytes));
        }
        return image;
    }

    std::vector<std::uint8_t> ThroughCopies(std::span<const std::uint8_t> source) {
        std::vector<std::uint8_t> image(result_.GetRecordBufferSize());
        result_.InitRecord(image);
        for (std::uint16_t n = 1; n <= source_.PhysicalFields().size(); ++n) {
            const auto copy =
                sql::TColumnCopy::Between(source_.GetFieldDesc(false, n), result_.GetFieldDesc(true, n));
            // Every pair in this fixture must be copyable, the autoincrement-to-plain ID pair
            // included.
            EXPECT_TRUE(copy.has_value()) << n;
            // Apply still runs on the same result image after a failed expectation is skipped, so
            // the comparison reports every differing field.
            if (copy) copy->Apply(source, image);
        }
        return image;
    }

    engine::TDataFile source_;
    engine::TDataFile result_;
};

TEST_F(ColumnCopy, StoresWhatTheFieldCallsStore) {
    std::vector<std::vector<std::uint8_t>> images;
    for (int variant = 0; variant < 3; ++variant) images.push_back(SourceImage(variant));
    // Strings: trailing blanks, blanks alone, no zero in the whole field, bytes after the zero.
    for (const std::string text : {"ab  ", "   ", "abcdefghijk", "ab\0zz", "x"}) {
        std::vector<std::uint8_t> image = SourceImage(1);
        StoreString(image, text);
        images.push_back(image);
    }
    // Booleans other than 0 and 1.
    for (const std::uint16_t truth : {2, 0x100, 0}) {
        std::vector<std::uint8_t> image = SourceImage(1);
        const engine::TFieldDesc& field = source_.GetFieldDesc(false, 6);
        // The value is written low byte first across the field's two bytes; 0x100 gives bytes 0x00
        // and 0x01, and 2 gives 0x02 and 0x00.
        image[field.Offset + 1] = static_cast<std::uint8_t>(truth);
        image[field.Offset + 2] = static_cast<std::uint8_t>(truth >> 8);
        images.push_back(image);
    }
    for (std::size_t i = 0; i < images.size(); ++i)
        EXPECT_EQ(ThroughCopies(images[i]), ThroughFields(images[i])) << i;
}

TEST_F(ColumnCopy, OnlyBetweenFieldsOfOneTypeAndSize) {
    struct Case {
        engine::TFieldDesc source;
        engine::TFieldDesc result;
        bool copied;
    };
    // Between sees descriptors with a stored size and a real offset, as opened tables give them.
    const auto placed = [](engine::TFieldDesc field) {
        engine::SetStoredSize(field);
        field.Offset = engine::FirstFieldOffset;
        return field;
    };
    // Same type and size copies; another type or string size is refused; blobs are refused even
    // when equal; an autoincrement source copies into a plain integer but not into another
    // autoincrement field.
    const std::vector<Case> cases = {
        {placed(FieldDef(1, "A", engine::FieldTypeInteger)),
         placed(FieldDef(1, "A", engine::FieldTypeInteger)), true},
        {placed(FieldDef(1, "A", engine::FieldTypeInteger)),
         placed(FieldDef(1, "A", engine::FieldTypeSmallInt)), false},
        {placed(FieldDef(1, "A", engine::FieldTypeString, 10)),
         placed(FieldDef(1, "A", engine::FieldTypeString, 12)), false},
        {placed(FieldDef(1, "A", engine::FieldTypeBlob)), placed(FieldDef(1, "A", engine::FieldTypeBlob)),
         false},
        {placed(FieldDef(1, "A", engine::FieldTypeInteger, 0, 0, engine::FieldSubTypeAutoInc)),
         placed(FieldDef(1, "A", engine::FieldTypeInteger)), true},
        {placed(FieldDef(1, "A", engine::FieldTypeInteger, 0, 0, engine::FieldSubTypeAutoInc)),
         placed(FieldDef(1, "A", engine::FieldTypeInteger, 0, 0, engine::FieldSubTypeAutoInc)), false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(sql::TColumnCopy::Between(cases[i].source, cases[i].result).has_value(), cases[i].copied)
            << i;
}

TEST_F(ColumnCopy, RefusesAnImageTooShortForItsField) {
    const auto copy =
        sql::TColumnCopy::Between(source_.GetFieldDesc(false, 13), result_.GetFieldDesc(true, 13));
    // Field 13, the bytes field, is the last field of each table, so a 10-byte image cannot hold
    // it.
    ASSERT_TRUE(copy.has_value());
    const std::vector<std::uint8_t> source = SourceImage(1);
    std::vector<std::uint8_t> image(result_.GetRecordBufferSize());
    // Shortening either the source or the destination must give the same engine error.
    EXPECT_EQ(enginetest::EngineCode([&] { copy->Apply(std::span(source).first(10), image); }),
              engine::ErrRecordBuffersCorrupt);
    EXPECT_EQ(enginetest::EngineCode([&] { copy->Apply(source, std::span(image).first(10)); }),
              engine::ErrRecordBuffersCorrupt);
}

}  // namespace
