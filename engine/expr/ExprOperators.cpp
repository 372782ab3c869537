/*
 * Implements the operators the evaluator applies to values: unary steps, binary arithmetic and
 * logic, comparisons and the filter string comparison. It also provides the tests that tell
 * whether an arithmetic or negation step left its result type's range. Every decision goes through
 * FamilyOf; arithmetic then branches into integer, fixed-point, floating and date-time paths, and
 * ordering goes through CompareValues. Results are written into the caller's value with its
 * setters: a pair or operator that no path accepts leaves the result as it was, and each public
 * operator finally stores a Boolean-typed true result as 1. The overflow tests recompute a step's
 * exact value in 128 bits from the same operands, so they must be given the operands and the
 * result of that very step.
 */
#include "engine/expr/ExprOperators.h"

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstring>
#include <optional>
#include <string_view>

#include "engine/expr/ExprConvert.h"
#include "engine/values/FieldTypes.h"
#include "engine/values/ScaledNumber.h"
#include "rtl/Currency.h"
#include "rtl/DateTime.h"

namespace engine {

namespace {

using Int128 = __int128;

// Fixed point counts ten-thousandths, as currency does.
constexpr std::int64_t kUnit = rtl::Currency::kScale;

// The operators decide by family; a type that belongs to none takes part in no operator.
enum class Family { Untyped, String, Date, Boolean, Integer, Float, Bcd, Time, DateTime, Other };

Family FamilyOf(std::uint8_t fieldType) noexcept {
    switch (fieldType) {
        case FieldTypeNone:
            return Family::Untyped;
        case FieldTypeString:
            return Family::String;
        case FieldTypeDate:
            return Family::Date;
        case FieldTypeBoolean:
            return Family::Boolean;
        case FieldTypeFloat:
            return Family::Float;
        case FieldTypeBcd:
            return Family::Bcd;
        case FieldTypeTime:
            return Family::Time;
        case FieldTypeDateTime:
            return Family::DateTime;
        default:
            // Integer types are recognised by IsIntegerFieldType rather than listed, so any such
            // type lands in Integer and every remaining type in Other.
            return IsIntegerFieldType(fieldType) ? Family::Integer : Family::Other;
    }
}

bool IsNumber(Family family) noexcept {
    return family == Family::Integer || family == Family::Float || family == Family::Bcd;
}

// Only the flag is set; the value bytes and the type fields stay as they were.
void SetNull(ExprValue& result) noexcept {
    result.IsNull = 1;
}

void NormaliseTruth(ExprValue& result) noexcept {
    // Only a Boolean-typed true result changes; it is stored as the 16-bit 1.
    if (result.FieldType == FieldTypeBoolean && result.IsTrue()) result.SetUInt16(1);
}

// Integer results are 32-bit two's complement: the low 32 bits of the exact value.
void StoreWrapped(ExprValue& result, std::int64_t value) noexcept {
    // Example: 2^32 + 5 stores 5, and -1 stores 0xFFFFFFFF; going through the unsigned types keeps
    // the conversion defined for negative values.
    result.SetUInt32(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

void StoreFloat(ExprValue& result, long double value) noexcept {
    result.SetDouble(static_cast<double>(value));
}

// A fixed-point result stored as a BCD value at the scale, or NULL when it has no stored form there.
void StoreFixed(ExprValue& result, Int128 fixedPoint, int scale) {
    // A count outside 64 bits cannot become a currency raw value, so it is NULL before
    // CurrToScaledInt is tried.
    if (fixedPoint < INT64_MIN || fixedPoint > INT64_MAX) return SetNull(result);
    const std::optional<std::int64_t> scaled =
        CurrToScaledInt(scale, rtl::Currency::FromRaw(static_cast<std::int64_t>(fixedPoint)));
    if (!scaled) return SetNull(result);
    result.SetInt64(*scaled);
}

// n / d rounded to an integer, halves to even; d is not 0.
Int128 DivideHalfEven(Int128 n, Int128 d) noexcept {
    // C++ division truncates toward zero, so the correction below moves the quotient one step away
    // from zero.
    Int128 quotient = n / d;
    const Int128 rest = n % d;
    const Int128 twice = rest < 0 ? -2 * rest : 2 * rest;
    const Int128 divisor = d < 0 ? -d : d;
    // Examples: for 5/2 the quotient is 2, twice the rest equals the divisor and 2 is even, so it
    // stays 2; 7/2 gives 3 and rounds to 4; -7/2 gives -3 with rest -1 and moves to -4.
    if (twice > divisor || (twice == divisor && (quotient & 1) != 0)) quotient += (n < 0) != (d < 0) ? -1 : 1;
    return quotient;
}

// A number in extended precision: BCD values as their nearest double.
long double FloatOf(const ExprValue& value, Family family) noexcept {
    switch (family) {
        case Family::Integer:
            return static_cast<long double>(IntegerValue(value));
        case Family::Bcd:
            return ScaledIntToFloat(value.GetInt64());
        default:
            // Float, date-time and any other family are read as their double.
            return value.GetDouble();
    }
}

// A number in fixed point, in extended precision; a BCD value beyond the 64-bit count by its nearest double.
long double FixedPointOf(const ExprValue& value, Family family) noexcept {
    std::int64_t fixedPoint = 0;
    if (family == Family::Bcd && FixedPointValue(value, fixedPoint))
        return static_cast<long double>(fixedPoint);
    // Example: the integer 3 gives 30000.0 through this path.
    return FloatOf(value, family) * kUnit;
}

// A date or date-time as milliseconds, the date at its midnight.
long double MomentOf(const ExprValue& value, Family family) noexcept {
    // Dates are day numbers and date-times are millisecond counts, so a date compares with a
    // date-time at its midnight.
    if (family == Family::Date) return static_cast<long double>(value.GetInt32()) * rtl::MSecsPerDay;
    return value.GetDouble();
}

// The order of two values that are not null, or nothing for a pair that does not compare.
std::optional<std::partial_ordering> CompareValues(const ExprValue& left, const ExprValue& right,
                                                   std::uint16_t languageId, std::uint16_t sortId) {
    const Family a = FamilyOf(left.FieldType);
    const Family b = FamilyOf(right.FieldType);
    const auto isMoment = [](Family f) { return f == Family::Date || f == Family::DateTime; };
    if (a == Family::String && b == Family::String) {
        // The collation's int result is reduced to its sign by the comparison with 0.
        return ExprCollation(languageId, sortId).Compare(left.GetText(), right.GetText(), 0, false) <=> 0;
    }
    // Dates compare with dates, and times with times, by their 32-bit counts; a date against a
    // time falls through to nothing.
    if (a == Family::Date && b == Family::Date) return left.GetInt32() <=> right.GetInt32();
    if (isMoment(a) && isMoment(b)) return MomentOf(left, a) <=> MomentOf(right, b);
    if (a == Family::Time && b == Family::Time) return left.GetInt32() <=> right.GetInt32();
    if (a == Family::Integer && b == Family::Integer) return IntegerValue(left) <=> IntegerValue(right);
    if (!IsNumber(a) || !IsNumber(b)) return std::nullopt;
    // With a BCD operand both sides become ten-thousandths counts. Example: BCD 1.5 against the
    // integer 2 compares 15000 with 20000.
    if (a == Family::Bcd || b == Family::Bcd) return FixedPointOf(left, a) <=> FixedPointOf(right, b);
    // A NaN float gives an unordered result, under which only <> holds.
    return FloatOf(left, a) <=> FloatOf(right, b);
}

void Compare(ExprOperator op, const ExprValue& left, const ExprValue& right, std::uint16_t languageId,
             std::uint16_t sortId, ExprValue& result) {
    const bool leftNull = left.IsNull != 0;
    const bool rightNull = right.IsNull != 0;
    const bool equality = op == opEqual || op == opNotEqual;
    // With a null operand, = holds only when both are null, <> only when exactly one is, and every
    // ordering operator is false.
    if (leftNull || rightNull) {
        const bool equal = leftNull && rightNull;
        return result.SetTruth(equality && (op == opEqual) == equal);
    }
    const Family a = FamilyOf(left.FieldType);
    const Family b = FamilyOf(right.FieldType);
    // An untyped operand against a Boolean left leaves the result as it was; otherwise it is
    // unequal to any non-null value. Ordering operators with an untyped operand go on to
    // CompareValues, which gives nothing.
    if (equality && (a == Family::Untyped || b == Family::Untyped)) {
        if (a == Family::Boolean) return;
        return result.SetTruth(op == opNotEqual);
    }
    if (a == Family::Boolean && b == Family::Boolean) {
        // Booleans have no order: ordering operators leave the result unchanged, and equality goes
        // by truth alone.
        if (!equality) return;
        return result.SetTruth((left.IsTrue() == right.IsTrue()) == (op == opEqual));
    }
    const std::optional<std::partial_ordering> order = CompareValues(left, right, languageId, sortId);
    // A pair CompareValues cannot order leaves result unchanged.
    if (order) result.SetTruth(ComparisonHolds(op, *order));
}

void Concatenate(const ExprValue& left, const ExprValue& right, ExprValue& result) noexcept {
    // Built aside first: the result may be one of the operands.
    char joined[ExprValueSize];
    const std::string_view first = left.GetText();
    // The right text is cut to what MaxExprTextLength leaves after the left text; the left text is
    // kept whole.
    const std::string_view second = right.GetText().substr(0, MaxExprTextLength - first.size());
    std::memcpy(joined, first.data(), first.size());
    std::memcpy(joined + first.size(), second.data(), second.size());
    result.SetText({joined, first.size() + second.size()});
}

// The BCD-only arithmetic: I with N, N with I, N with N, exactly in fixed point. I x N keeps N's scale,
// N with N the left's.
void FixedPointArithmetic(ExprOperator op, const ExprValue& left, Family a, const ExprValue& right, Family b,
                          ExprValue& result) {
    const auto fixedPoint = [](const ExprValue& value, Family family) -> std::optional<Int128> {
        // An integer becomes its ten-thousandths count, exact in 128 bits.
        if (family == Family::Integer) return Int128{IntegerValue(value)} * kUnit;
        std::int64_t units = 0;
        // A BCD value with no 64-bit count makes the whole step NULL.
        if (!FixedPointValue(value, units)) return std::nullopt;
        return units;
    };
    const std::optional<Int128> x = fixedPoint(left, a);
    const std::optional<Int128> y = fixedPoint(right, b);
    if (!x || !y) return SetNull(result);
    // Example: an integer times a BCD at scale 2 is stored at scale 2; a BCD at scale 4 plus one
    // at scale 2 is stored at scale 4.
    const int scale = a == Family::Bcd ? left.Scale : right.Scale;
    switch (op) {
        case opAdd:
            return StoreFixed(result, *x + *y, scale);
        case opSubtract:
            return StoreFixed(result, *x - *y, scale);
        case opMultiply:  // both below 2^64 x 10^4: the product fits 128 bits
            // Example: 1.5 times 2.25 is 15000 times 22500, 337500000, divided by 10000 to 33750,
            // that is 3.375 before storing at the scale.
            return StoreFixed(result, DivideHalfEven(*x * *y, kUnit), scale);
        default:  // opDivide
            if (*y == 0) return SetNull(result);
            // The dividend is scaled up first so the quotient stays in ten-thousandths: 1 / 3
            // becomes 100000000 / 30000, rounded to 3333, that is 0.3333.
            return StoreFixed(result, DivideHalfEven(*x * kUnit, *y), scale);
    }
}

// Integers, floats and BCD values.
void NumberArithmetic(ExprOperator op, const ExprValue& left, Family a, const ExprValue& right, Family b,
                      ExprValue& result) {
    // Integer division is not done here; it falls through to the floating path, so 7 / 2 gives 3.5
    // as a double.
    if (a == Family::Integer && b == Family::Integer && op != opDivide) {
        // Sum, difference and product are formed in unsigned 64 bits, where wrapping is defined,
        // and only the low 32 bits are kept.
        const auto x = static_cast<std::uint64_t>(IntegerValue(left));
        const auto y = static_cast<std::uint64_t>(IntegerValue(right));
        const std::uint64_t exact = op == opAdd ? x + y : op == opSubtract ? x - y : x * y;
        return StoreWrapped(result, static_cast<std::int64_t>(exact));
    }
    // A float operand takes precedence over BCD: any float sends the pair to the floating path.
    if (a != Family::Float && b != Family::Float && (a == Family::Bcd || b == Family::Bcd)) {
        return FixedPointArithmetic(op, left, a, right, b, result);
    }
    const long double y = FloatOf(right, b);
    // Float plus BCD, with the float on the left, adds in ten-thousandths so the BCD side keeps
    // its exact count; BCD plus float adds the doubles directly.
    if (op == opAdd && a == Family::Float && b == Family::Bcd) {
        return StoreFloat(result, (FixedPointOf(right, b) + FloatOf(left, a) * kUnit) / kUnit);
    }
    const long double x = FloatOf(left, a);
    switch (op) {
        case opAdd:
            return StoreFloat(result, x + y);
        case opSubtract:
            return StoreFloat(result, x - y);
        case opMultiply:
            return StoreFloat(result, x * y);
        default:  // opDivide
            // A zero divisor of any numeric family gives NULL instead of an infinity or NaN.
            if (y == 0) return SetNull(result);
            return StoreFloat(result, x / y);
    }
}

// A date-time moved by whole days, its time of day kept.
void StoreShiftedMoment(ExprValue& result, const ExprValue& moment, std::int64_t days) noexcept {
    std::int32_t day = 0;
    std::int32_t msecs = 0;
    if (!SplitDateTime(moment.GetDouble(), day, msecs)) return SetNull(result);
    // Example: day 10 at 3600000 ms shifted by 2 days stores 12 times MSecsPerDay plus 3600000.
    result.SetDouble(static_cast<double>((day + days) * rtl::MSecsPerDay + msecs));
}

// Dates, times and date-times with integers and with each other; false for any other pair.
bool MomentArithmetic(ExprOperator op, const ExprValue& left, Family a, const ExprValue& right, Family b,
                      ExprValue& result) noexcept {
    if (op == opAdd) {
        // Commutative: put the integer on the right.
        const bool swap = a == Family::Integer;
        const ExprValue& moment = swap ? right : left;
        const ExprValue& count = swap ? left : right;
        const Family kind = swap ? b : a;
        // The other operand must be an integer, so date plus date and similar pairs give false.
        if ((swap ? a : b) != Family::Integer) return false;
        if (kind == Family::Date || kind == Family::Time) {
            // Dates and times add to their day or millisecond count and wrap to 32 bits;
            // BinaryStepOverflowed checks the range.
            StoreWrapped(result, std::int64_t{moment.GetInt32()} + IntegerValue(count));
        } else if (kind == Family::DateTime) {
            StoreShiftedMoment(result, moment, IntegerValue(count));
        } else {
            return false;
        }
        return true;
    }
    if (op != opSubtract) return false;
    std::int32_t day = 0;
    std::int32_t msecs = 0;
    // The split is done up front but used only by date-time minus date or time.
    const bool split = a == Family::DateTime && SplitDateTime(left.GetDouble(), day, msecs);
    if ((a == Family::Date || a == Family::Time) && (b == a || b == Family::Integer)) {
        // Date minus date gives a day count and time minus time a millisecond count, both wrapped
        // to 32 bits.
        const std::int64_t subtrahend = b == a ? right.GetInt32() : IntegerValue(right);
        StoreWrapped(result, std::int64_t{left.GetInt32()} - subtrahend);
    } else if (a == Family::DateTime && b == Family::DateTime) {
        // The difference of two date-times is a double count of milliseconds.
        StoreFloat(result, static_cast<long double>(left.GetDouble()) - right.GetDouble());
    } else if (a == Family::DateTime && b == Family::Integer) {
        StoreShiftedMoment(result, left, -IntegerValue(right));
    } else if (a == Family::DateTime && (b == Family::Date || b == Family::Time)) {
        if (!split) {
            SetNull(result);
        } else {
            // Date-time minus date subtracts the date's day number from the date-time's; date-time
            // minus time subtracts the time from the date-time's milliseconds of the day.
            StoreWrapped(result, std::int64_t{b == Family::Date ? day : msecs} - right.GetInt32());
        }
    } else {
        // False leaves result unchanged; Arithmetic ignores the return value.
        return false;
    }
    return true;
}

void Arithmetic(ExprOperator op, const ExprValue& left, const ExprValue& right, ExprValue& result) {
    // Any null operand makes every arithmetic step NULL.
    if (left.IsNull != 0 || right.IsNull != 0) return SetNull(result);
    const Family a = FamilyOf(left.FieldType);
    const Family b = FamilyOf(right.FieldType);
    // Only + joins strings; -, * and / on strings find no path and leave result unchanged.
    if (op == opAdd && a == Family::String && b == Family::String) return Concatenate(left, right, result);
    if (IsNumber(a) && IsNumber(b)) return NumberArithmetic(op, left, a, right, b, result);
    MomentArithmetic(op, left, a, right, b, result);
}

// Negation and unary plus of a value that is not null.
void SignStep(bool negate, const ExprValue& operand, ExprValue& result) {
    switch (operand.FieldType) {
        case FieldTypeDate:
        case FieldTypeInteger:
        case FieldTypeTime:
        // Dates and times negate like 32-bit integers; 0U - value wraps, so the smallest 32-bit
        // value negates to itself.
        case FieldTypeLongWord: {
            const std::uint32_t value = operand.GetUInt32();
            return result.SetUInt32(negate ? 0U - value : value);
        }
        case FieldTypeSmallInt:
        case FieldTypeWord: {
            const std::uint16_t value = operand.GetUInt16();
            // 16-bit types wrap the same way: a Word 1 negates to 65535.
            return result.SetUInt16(negate ? static_cast<std::uint16_t>(0U - value) : value);
        }
        case FieldTypeFloat:
        case FieldTypeDateTime:
            return result.SetDouble(negate ? -operand.GetDouble() : operand.GetDouble());
        case FieldTypeBcd: {
            std::int64_t fixedPoint = 0;
            if (!FixedPointValue(operand, fixedPoint)) return SetNull(result);
            // A negated BCD count is rebuilt at the operand's scale and is NULL when it has no
            // stored form there.
            return StoreFixed(result, negate ? -Int128{fixedPoint} : Int128{fixedPoint}, operand.Scale);
        }
        default:
            // Any other type, strings included, leaves result unchanged.
            return;
    }
}

// Whether the exact value lies in the range of the integer-typed result (the dates and times of the moment
// steps are day and millisecond counts of 32 bits).
bool FitsIntegerResult(Int128 exact, std::uint8_t fieldType) noexcept {
    // The range is that of the result's type, not of the operands'.
    switch (fieldType) {
        case FieldTypeSmallInt:
            return exact >= INT16_MIN && exact <= INT16_MAX;
        case FieldTypeWord:
            return exact >= 0 && exact <= UINT16_MAX;
        case FieldTypeLongWord:
            return exact >= 0 && exact <= UINT32_MAX;
        default:
            // Integer and any other type, dates and times included, use the signed 32-bit range.
            return exact >= INT32_MIN && exact <= INT32_MAX;
    }
}

bool IsZero(const ExprValue& value, Family family) noexcept {
    if (family == Family::Integer) return IntegerValue(value) == 0;
    if (family == Family::Float) return value.GetDouble() == 0;
    std::int64_t fixedPoint = 0;
    // Non-numeric families never count as zero.
    return family == Family::Bcd && FixedPointValue(value, fixedPoint) && fixedPoint == 0;
}

}  // namespace

bool BinaryStepOverflowed(ExprOperator op, const ExprValue& left, const ExprValue& right,
                          const ExprValue& result) noexcept {
    // Only the four arithmetic operators can overflow, and a step with a null operand never does.
    if (op != opAdd && op != opSubtract && op != opMultiply && op != opDivide) return false;
    if (left.IsNull != 0 || right.IsNull != 0) return false;
    const Family a = FamilyOf(left.FieldType);
    const Family b = FamilyOf(right.FieldType);
    const bool integers = a == Family::Integer && b == Family::Integer;
    // These are the pairs MomentArithmetic wraps to 32 bits, together with integer plus date or
    // time.
    const bool moment = (a == Family::Date || a == Family::Time) && (b == Family::Integer || b == a);
    const bool shiftedMoment =
        op == opAdd && (b == Family::Date || b == Family::Time) && a == Family::Integer;
    // Example: INT32_MAX + 1 into an Integer-typed result has the exact value 2^31, outside the
    // signed 32-bit range, so it counts as overflowed even though the stored value wrapped.
    if ((integers && op != opDivide) || ((moment || shiftedMoment) && op != opMultiply && op != opDivide)) {
        const Int128 x = a == Family::Integer ? Int128{IntegerValue(left)} : Int128{left.GetInt32()};
        const Int128 y = b == Family::Integer ? Int128{IntegerValue(right)} : Int128{right.GetInt32()};
        const Int128 exact = op == opAdd ? x + y : op == opSubtract ? x - y : x * y;
        return !FitsIntegerResult(exact, result.FieldType);
    }
    if (!IsNumber(a) || !IsNumber(b)) return false;
    // A zero divisor gives NULL by rule, which is not an overflow.
    if (op == opDivide && IsZero(right, b)) return false;
    // Any other NULL among numbers comes from the fixed-point path, where an operand or the result
    // had no stored form, and that counts as overflow.
    if (result.IsNull != 0) return true;
    const bool finite = (a != Family::Float || std::isfinite(left.GetDouble())) &&
                        (b != Family::Float || std::isfinite(right.GetDouble()));
    // Only an infinity produced from finite operands counts; an infinite operand carrying through
    // does not.
    return result.FieldType == FieldTypeFloat && finite && !std::isfinite(result.GetDouble());
}

bool UnaryStepOverflowed(ExprOperator op, const ExprValue& operand, const ExprValue& result) noexcept {
    if (op != opNegate || operand.IsNull != 0) return false;
    if (IsIntegerFieldType(operand.FieldType))
        return !FitsIntegerResult(-Int128{IntegerValue(operand)}, result.FieldType);
    // A BCD negation overflowed exactly when it produced NULL, because the operand itself was not
    // null.
    return operand.FieldType == FieldTypeBcd && result.IsNull != 0;
}

const Collation& ExprCollation(std::uint16_t languageId, std::uint16_t sortId) noexcept {
    const Collation* const collation = FindCollation(languageId, sortId);
    // Ids that have no collation fall back to byte order.
    return collation != nullptr ? *collation : ByteOrderCollation();
}

void EvalUnaryOp(ExprOperator op, const ExprValue& operand, ExprValue& result) {
    switch (op) {
        case opIsNull:
            result.SetTruth(operand.IsNull != 0);
            break;
        case opIsNotNull:
            result.SetTruth(operand.IsNull == 0);
            break;
        case opNot:
            // NOT goes by IsTrue alone, with no separate case for a null operand.
            result.SetTruth(!operand.IsTrue());
            break;
        case opNegate:
        case opPlus:
            if (operand.IsNull != 0) {
                SetNull(result);
            } else {
                SignStep(op == opNegate, operand, result);
            }
            break;
        default:
            // An unknown operator returns before normalisation and leaves result untouched.
            return;
    }
    NormaliseTruth(result);
}

bool IsComparisonOperator(ExprOperator op) noexcept {
    switch (op) {
        case opEqual:
        case opNotEqual:
        case opGreater:
        case opLess:
        case opGreaterEqual:
        case opLessEqual:
            return true;
        default:
            return false;
    }
}

bool ComparisonHolds(ExprOperator op, std::partial_ordering order) noexcept {
    switch (op) {
        case opEqual:
            return order == 0;
        case opNotEqual:
            return order != 0;
        case opGreater:
            return order > 0;
        case opLess:
            return order < 0;
        case opGreaterEqual:
            return order >= 0;
        // Any operator not listed above is judged as <=.
        default:  // opLessEqual
            return order <= 0;
    }
}

void EvalBinaryOp(ExprOperator op, const ExprValue& left, const ExprValue& right, std::uint16_t languageId,
                  std::uint16_t sortId, ExprValue& result) {
    if (IsComparisonOperator(op)) {
        Compare(op, left, right, languageId, sortId, result);
        return NormaliseTruth(result);
    }
    switch (op) {
        case opAnd:
            // AND and OR go by IsTrue of each operand, null operands included.
            result.SetTruth(left.IsTrue() && right.IsTrue());
            break;
        case opOr:
            result.SetTruth(left.IsTrue() || right.IsTrue());
            break;
        case opAdd:
        case opSubtract:
        case opMultiply:
        case opDivide:
            Arithmetic(op, left, right, result);
            break;
        default:
            return;
    }
    NormaliseTruth(result);
}

void EvalFilterCompare(ExprOperator op, const ExprValue& left, const ExprValue& right,
                       std::uint8_t partialLength, bool caseInsensitive, std::uint16_t languageId,
                       std::uint16_t sortId, ExprValue& result) {
    // Only = and <> exist as filter comparisons; other operators leave result unchanged.
    if (op != opEqual && op != opNotEqual) return;
    const bool leftNull = left.IsNull != 0;
    const bool rightNull = right.IsNull != 0;
    const Family a = FamilyOf(left.FieldType);
    const Family b = FamilyOf(right.FieldType);
    if (leftNull || rightNull) {
        // Example: NULL = NULL holds, while NULL = 'a' does not.
        result.SetTruth((leftNull == rightNull) == (op == opEqual));
    } else if (a == Family::Untyped || (a == Family::String && b == Family::Untyped)) {
        result.SetTruth(op == opNotEqual);
    } else if (a == Family::String && b == Family::String) {
        const int order = ExprCollation(languageId, sortId)
                              .Compare(left.GetText(), right.GetText(), partialLength, caseInsensitive);
        result.SetTruth((order == 0) == (op == opEqual));
    } else {
        // Non-string pairs are not compared by the filter and leave result unchanged.
        return;
    }
    NormaliseTruth(result);
}

}  // namespace engine
