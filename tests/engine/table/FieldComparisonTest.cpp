/*
 * Checks that TFieldComparison::Compile turns a comparison between one column and one constant
 * into a direct test on a record image, and that the compiled test answers as
 * engine::EvaluateRecord does on the same tree. The fixture opens a table with one field of each
 * fixed-size type plus string, BCD, blob and date-time fields. Images() builds record images that
 * both paths read. The first test crosses column types, constants, operators and sides and
 * compares every image; the second lists trees for which Compile must return no value.
 */
#include "engine/table/FieldComparison.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/table/DataFile.h"
#include "engine/table/Filter.h"
#include "tests/engine/support/ExprBuilders.h"
#include "tests/engine/support/RawTableFile.h"
#include "tests/engine/support/RecordImages.h"
#include "tests/engine/support/StoredValues.h"
#include "tests/engine/support/TableFixture.h"

namespace {

using namespace enginetest;
using engine::ExprValue;
using engine::TFieldComparison;
using exprtest::Binary;
using exprtest::Column;
using exprtest::Const;
using exprtest::NodePtr;

// Field numbers shared by SetUp, Images() and the column nodes; IdField is the auto-increment key
// and is never left blank.
constexpr std::uint16_t IdField = 1;
constexpr std::uint16_t SmallField = 2;
constexpr std::uint16_t IntField = 3;
constexpr std::uint16_t WordField = 4;
constexpr std::uint16_t LongField = 5;
constexpr std::uint16_t FloatField = 6;
constexpr std::uint16_t DateField = 7;
constexpr std::uint16_t TimeField = 8;
constexpr std::uint16_t TextField = 9;
constexpr std::uint16_t BcdField = 10;
constexpr std::uint16_t MemoField = 11;
constexpr std::uint16_t MomentField = 12;

// Only these six comparisons are crossed; opAnd and opAdd appear in the second test as operators
// Compile must refuse.
const engine::ExprOperator Comparisons[] = {engine::opEqual, engine::opNotEqual,     engine::opGreater,
                                            engine::opLess,  engine::opGreaterEqual, engine::opLessEqual};

class FieldComparisonTest : public TableTest {
protected:
    void SetUp() override {
        // The string, BCD, blob and date-time fields are never filled by Images(); they exist so
        // the second test can show Compile refusing those types.
        std::vector<engine::TFieldDesc> fields = {AutoIncDef(IdField, "ID"),
                                                  FieldDef(SmallField, "S", engine::FieldTypeSmallInt),
                                                  FieldDef(IntField, "I", engine::FieldTypeInteger),
                                                  FieldDef(WordField, "W", engine::FieldTypeWord),
                                                  FieldDef(LongField, "L", engine::FieldTypeLongWord),
                                                  FieldDef(FloatField, "F", engine::FieldTypeFloat),
                                                  FieldDef(DateField, "D", engine::FieldTypeDate),
                                                  FieldDef(TimeField, "T", engine::FieldTypeTime),
                                                  FieldDef(TextField, "N", engine::FieldTypeString, 10),
                                                  FieldDef(BcdField, "B", engine::FieldTypeBcd, 10, 2),
                                                  FieldDef(MemoField, "M", engine::FieldTypeBlob),
                                                  FieldDef(MomentField, "DT", engine::FieldTypeDateTime)};
        std::vector<engine::TIndexDescriptor> indexes = {IndexDef("", {IdField})};
        CreateTable("t", fields, indexes);
        table_.SetFileName("t");
        table_.SetExclusive(true);
        table_.Open();
    }
    void TearDown() override {
        table_.Close();
        TableTest::TearDown();
    }

    // Images whose number fields run through the values (every seventh one left blank), each cut to the
    // record as a scan reads it.
    std::vector<std::vector<std::uint8_t>> Images() {
        // The values hit the edges of the 16- and 32-bit ranges, and the casts below wrap them:
        // 65535 becomes -1 in the 16-bit fields and 4294967295 becomes -1 in the 32-bit ones, so
        // signed and unsigned readings of the same bytes differ.
        const std::vector<std::int64_t> values = {
            0,      1,      -1, 2, 7, -7, 255, 32767, -32768, 65535, 2147483647, -2147483648LL, 4294967295LL,
            100000, -100000};
        std::vector<std::vector<std::uint8_t>> images;
        // Three passes over the 15 values give 45 images; the same value recurs with a different
        // blank pattern and float divisor, because both depend on i.
        for (std::size_t i = 0; i < values.size() * 3; ++i) {
            const std::int64_t v = values[i % values.size()];
            // ID holds i, so every image is distinct and ID is present in all of them.
            FieldValues stored = {{IdField, I32(static_cast<std::int32_t>(i))}};
            const auto put = [&](std::uint16_t field, Bytes bytes) {
                // A field is left out when (i + field) % 7 == 0: image 4 has IntField (3) blank
                // and image 5 has SmallField (2) blank, so each field is blank in a different set
                // of images.
                if ((i + field) % 7 != 0) stored.emplace_back(field, std::move(bytes));
            };
            put(SmallField, I16(static_cast<std::int16_t>(v)));
            put(IntField, I32(static_cast<std::int32_t>(v)));
            put(WordField, I16(static_cast<std::int16_t>(v)));
            put(LongField, I32(static_cast<std::int32_t>(v)));
            // NaN when i % 11 == 5 (images 5, 16, 27, 38); otherwise v, divided by 4 unless i is a
            // multiple of 3. Image 4 (v = 7) stores 1.75 and image 2 (v = -1) stores -0.25,
            // matching two of the float constants.
            const double f = i % 11 == 5 ? std::nan("") : static_cast<double>(v) / (i % 3 == 0 ? 1 : 4);
            put(FloatField, F64(f));
            put(DateField, I32(static_cast<std::int32_t>(v)));
            put(TimeField, I32(static_cast<std::int32_t>(v)));
            std::vector<std::uint8_t> image = NewImage(table_, stored);
            // Sized to the table's record size, so the compiled test and the evaluator read the
            // same bytes a scan would hand them.
            image.resize(table_.GetRecordSize());
            images.push_back(std::move(image));
        }
        return images;
    }

    engine::TDataFile table_;
};

// Every compiled comparison answers as the evaluator does, over every operator, both sides of the column, the
// column node read as another type than the field stores, null and NaN constants and blank fields.
TEST_F(FieldComparisonTest, EveryAnswerIsTheEvaluators) {
    using namespace exprtest;
    // The field to read and the type its column node claims; the last four entries read a field as
    // a type other than the one it stores.
    struct Column_ {
        std::uint16_t field;
        ExprValue type;
    };
    const Column_ columns[] = {{IdField, Int(0)},    {SmallField, SmallInt(0)}, {IntField, Int(0)},
                               {WordField, Word(0)}, {LongField, LongWord(0)},  {FloatField, Float(0)},
                               {DateField, Date(0)}, {TimeField, Time(0)},      {IntField, SmallInt(0)},
                               {SmallField, Int(0)}, {IntField, Float(0)},      {FloatField, LongWord(0)}};
    // Constants cover signed and unsigned extremes, fractions that equal stored floats, NaN,
    // infinity, and nulls of three types.
    const ExprValue constants[] = {Int(0),
                                   Int(7),
                                   Int(-7),
                                   SmallInt(-1),
                                   Word(65535),
                                   LongWord(4294967295U),
                                   Float(1.75),
                                   Float(-0.25),
                                   Float(std::nan("")),
                                   Float(std::numeric_limits<double>::infinity()),
                                   Date(7),
                                   Time(-7),
                                   Null(Int(7)),
                                   Null(Float(0)),
                                   Null(Date(1))};
    const std::vector<std::vector<std::uint8_t>> images = Images();
    int compiled = 0;
    for (const Column_& column : columns) {
        for (const ExprValue& constant : constants) {
            for (const engine::ExprOperator op : Comparisons) {
                for (const bool columnLeft : {true, false}) {
                    NodePtr tree = columnLeft
                                       ? Binary(op, Column(column.field, column.type), Const(constant))
                                       : Binary(op, Const(constant), Column(column.field, column.type));
                    // Compile returns no value for pairs it does not handle; those are skipped, so
                    // only compiled comparisons are held to the evaluator.
                    const std::optional<TFieldComparison> comparison =
                        TFieldComparison::Compile(table_, *tree);
                    if (!comparison) continue;
                    ++compiled;
                    for (std::size_t i = 0; i < images.size(); ++i) {
                        // The reference: the evaluator on the same tree and image, with the slot
                        // number fixed at 1.
                        const bool expected = engine::EvaluateRecord(table_, images[i], engine::SlotNumber(1),
                                                                     {tree.get(), nullptr, nullptr});
                        ASSERT_EQ(comparison->Test(images[i]), expected)
                            << "field " << column.field << " as type " << int(column.type.FieldType)
                            << ", constant type " << int(constant.FieldType)
                            << (constant.IsNull ? " null" : "") << ", operator " << op
                            << (columnLeft ? ", column left" : ", column right") << ", image " << i;
                    }
                }
            }
        }
    }
    // Integer, float, date and time pairs compile; mixed dates, times and numbers do not.
    EXPECT_GT(compiled, 600);
}

// What the comparison does not cover stays with the evaluator.
TEST_F(FieldComparisonTest, OtherTreesAreNotCompiled) {
    using namespace exprtest;
    const auto compiles = [&](const NodePtr& tree) {
        return TFieldComparison::Compile(table_, *tree).has_value();
    };
    // The one tree here that must compile, so the refusals below are not all explained by a
    // fixture that compiles nothing.
    EXPECT_TRUE(compiles(Binary(engine::opGreater, Column(FloatField, Float(0)), Const(Float(1)))));
    EXPECT_FALSE(compiles(Binary(engine::opGreater, Column(TextField, Text("")), Const(Text("a")))));
    EXPECT_FALSE(compiles(Binary(engine::opGreater, Column(BcdField, Bcd(0, 2)), Const(Bcd(10000, 2)))));
    EXPECT_FALSE(compiles(Binary(engine::opGreater, Column(IntField, Int(0)), Const(Bcd(10000, 2)))));
    // A blob field read as an integer column is refused although the node claims Int.
    EXPECT_FALSE(compiles(Binary(engine::opEqual, Column(MemoField, Int(0)), Const(Int(0)))));
    EXPECT_FALSE(compiles(Binary(engine::opGreater, Column(MomentField, DateTime(0)), Const(DateTime(1)))));
    EXPECT_FALSE(compiles(Binary(engine::opGreater, Column(DateField, Date(0)), Const(Int(1)))));
    EXPECT_FALSE(compiles(Binary(engine::opEqual, Column(IntField, Int(0)), Const(Untyped()))));
    EXPECT_FALSE(compiles(Binary(engine::opAnd, Column(IntField, Int(0)), Const(Int(1)))));
    EXPECT_FALSE(compiles(Binary(engine::opAdd, Column(IntField, Int(0)), Const(Int(1)))));
    // Two columns and no constant: refused.
    EXPECT_FALSE(
        compiles(Binary(engine::opEqual, Column(IntField, Int(0)), Column(SmallField, SmallInt(0)))));
    // Field 99 does not exist and field 0 is not a field number; both are refused rather than
    // read.
    EXPECT_FALSE(compiles(Binary(engine::opEqual, Column(99, Int(0)), Const(Int(1)))));
    EXPECT_FALSE(compiles(Binary(engine::opEqual, Column(0, Int(0)), Const(Int(1)))));
    // The column side is itself an expression, so there is no single field to read.
    EXPECT_FALSE(compiles(
        Binary(engine::opEqual,
               Binary(engine::opAdd, Column(IntField, Int(0)), Const(Int(1)), engine::FieldTypeInteger),
               Const(Int(1)))));
}

}  // namespace
