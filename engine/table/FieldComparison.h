// TFieldComparison: a condition that compares one stored number of the record with a constant, answered
// from the record image without the evaluator's values; for a scan that tests every record of a table.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "engine/expr/ExprNode.h"

namespace engine {

class TDataFile;

// Every answer is the evaluator's (EvaluateRecord with GetColumnValue) for the same tree and image, null
// fields included; a tree whose answer could take another path is not compiled.
class TFieldComparison {
public:
    // The comparison when the tree is one: =, <>, <, >, <= or >= between a column of the physical field set
    // (neither a large object nor beyond the record) and a constant, whose types compare as two integers,
    // integer and float, two dates or two times; none for any other tree.
    static std::optional<TFieldComparison> Compile(const TDataFile& table, const TExprNode& tree);

    // The image holds at least the record size.
    bool Test(std::span<const std::uint8_t> image) const noexcept;

private:
    enum class Kind : std::uint8_t { Integers, Floats, Days };

    TFieldComparison() = default;
    // The column's value as the evaluator reads it by the column node's type.
    std::int64_t IntegerOf(const std::uint8_t* bytes) const noexcept;
    long double FloatOf(const std::uint8_t* bytes) const noexcept;

    ExprOperator operator_ = opEqual;
    Kind kind_ = Kind::Integers;
    // The column stands left of the operator (else right).
    bool columnLeft_ = true;
    // Where the stored value lies and how many of its bytes the evaluator looks at; the record ID for an
    // auto-increment field, which is never blank; a calculated field without room is always blank.
    std::uint8_t columnType_ = 0;
    std::uint16_t flagOffset_ = 0;
    std::uint16_t valueOffset_ = 0;
    std::uint8_t valueBytes_ = 0;
    bool hasFlag_ = true;
    bool alwaysBlank_ = false;
    // The constant.
    bool constantNull_ = false;
    std::int64_t constantInteger_ = 0;
    long double constantFloat_ = 0;
};

}  // namespace engine
