// TFieldComparison (declared in FieldComparison.h). Each step follows the evaluator's path for the same tree:
// the column read as GetColumnValue reads it (TDataFile::GetField), then the comparison as EvalBinaryOp makes
// it for the two families (ExprOperators.cpp).
#include "engine/table/FieldComparison.h"

#include <algorithm>
#include <bit>
#include <compare>
#include <cstring>

#include "engine/base/FileBytes.h"
#include "engine/expr/ExprConvert.h"
#include "engine/expr/ExprEvaluator.h"
#include "engine/expr/ExprOperators.h"
#include "engine/records/RecordHeader.h"
#include "engine/table/DataFile.h"
#include "engine/values/FieldTypes.h"

namespace engine {

namespace {

// The bytes of a value the evaluator's integer, float, date and time readings look at.
constexpr std::size_t ReadBytes = 8;

enum class Family : std::uint8_t { Integer, Float, Date, Time, Other };

Family FamilyOf(std::uint8_t fieldType) noexcept {
    if (IsIntegerFieldType(fieldType)) return Family::Integer;
    switch (fieldType) {
        case FieldTypeFloat:
            return Family::Float;
        case FieldTypeDate:
            return Family::Date;
        case FieldTypeTime:
            return Family::Time;
        default:
            return Family::Other;
    }
}

}  // namespace

std::optional<TFieldComparison> TFieldComparison::Compile(const TDataFile& table, const TExprNode& tree) {
    if (tree.NodeClass != ncBinary || !IsComparisonOperator(tree.Operator) || !tree.Left || !tree.Right)
        return std::nullopt;
    const bool columnLeft = tree.Left->NodeClass == ncField;
    const TExprNode& column = columnLeft ? *tree.Left : *tree.Right;
    const TExprNode& constant = columnLeft ? *tree.Right : *tree.Left;
    if (column.NodeClass != ncField || !IsOwnValue(constant)) return std::nullopt;
    const std::vector<TFieldDesc>& fields = table.PhysicalFields();
    if (column.FieldNo == 0 || column.FieldNo > fields.size()) return std::nullopt;
    const TFieldDesc& field = fields[column.FieldNo - 1u];
    // A large object's value depends on the handles open on it; a field past the record raises there.
    if (field.FieldType == FieldTypeBlob) return std::nullopt;
    const bool inRecord = field.IsAutoInc() || field.LacksRoom() ||
                          std::size_t{field.Offset} + 1u + field.StoredSize <= table.GetRecordSize();
    if (!inRecord || table.GetRecordSize() < RecordHeaderSize) return std::nullopt;

    // The column's value takes the column node's type, whatever the field stores.
    const Family a = FamilyOf(column.Value.FieldType);
    const Family b = FamilyOf(constant.Value.FieldType);
    const auto number = [](Family f) { return f == Family::Integer || f == Family::Float; };
    TFieldComparison made;
    if (a == Family::Integer && b == Family::Integer) {
        made.kind_ = Kind::Integers;
    } else if (number(a) && number(b)) {
        made.kind_ = Kind::Floats;
    } else if ((a == Family::Date || a == Family::Time) && a == b) {
        made.kind_ = Kind::Days;
    } else {
        return std::nullopt;
    }
    made.operator_ = tree.Operator;
    made.columnLeft_ = columnLeft;
    made.columnType_ = column.Value.FieldType;
    if (field.IsAutoInc()) {
        made.hasFlag_ = false;
        made.valueOffset_ = static_cast<std::uint16_t>(RecordIdOffset);
        made.valueBytes_ = sizeof(std::uint32_t);
    } else if (field.LacksRoom()) {
        made.alwaysBlank_ = true;
    } else {
        made.flagOffset_ = field.Offset;
        made.valueOffset_ = static_cast<std::uint16_t>(field.Offset + 1u);
        made.valueBytes_ = static_cast<std::uint8_t>(std::min<std::size_t>(field.StoredSize, ReadBytes));
    }
    const ExprValue& value = constant.Value;
    made.constantNull_ = value.IsNull != 0;
    switch (made.kind_) {
        case Kind::Integers:
            made.constantInteger_ = IntegerValue(value);
            break;
        case Kind::Floats:
            made.constantFloat_ = b == Family::Integer ? static_cast<long double>(IntegerValue(value))
                                                       : static_cast<long double>(value.GetDouble());
            break;
        case Kind::Days:
            made.constantInteger_ = value.GetInt32();
            break;
    }
    return made;
}

std::int64_t TFieldComparison::IntegerOf(const std::uint8_t* bytes) const noexcept {
    switch (columnType_) {
        case FieldTypeSmallInt:
            return static_cast<std::int16_t>(LoadU16(bytes));
        case FieldTypeInteger:
            return static_cast<std::int32_t>(LoadU32(bytes));
        case FieldTypeWord:
            return LoadU16(bytes);
        case FieldTypeLongWord:
            return LoadU32(bytes);
        default:
            return 0;
    }
}

long double TFieldComparison::FloatOf(const std::uint8_t* bytes) const noexcept {
    if (IsIntegerFieldType(columnType_)) return static_cast<long double>(IntegerOf(bytes));
    return static_cast<long double>(std::bit_cast<double>(LoadU64(bytes)));
}

bool TFieldComparison::Test(std::span<const std::uint8_t> image) const noexcept {
    // The evaluator's value area is cleared before the field's bytes come: what the field does not fill
    // reads as zero.
    std::uint8_t bytes[ReadBytes] = {};
    bool blank = true;
    if (!alwaysBlank_) {
        blank = hasFlag_ && image[flagOffset_] == 0;
        std::memcpy(bytes, image.data() + valueOffset_, valueBytes_);
    }
    const bool equality = operator_ == opEqual || operator_ == opNotEqual;
    if (blank || constantNull_) return equality && (operator_ == opEqual) == (blank && constantNull_);
    std::partial_ordering order = std::partial_ordering::equivalent;
    switch (kind_) {
        case Kind::Integers:
            order = IntegerOf(bytes) <=> constantInteger_;
            break;
        case Kind::Floats:
            order = FloatOf(bytes) <=> constantFloat_;
            break;
        case Kind::Days:
            order = static_cast<std::int64_t>(static_cast<std::int32_t>(LoadU32(bytes))) <=> constantInteger_;
            break;
    }
    // The constant stands left: the order is the other way round.
    if (!columnLeft_) order = 0 <=> order;
    return ComparisonHolds(operator_, order);
}

}  // namespace engine
