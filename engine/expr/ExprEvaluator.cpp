/*
 * Evaluates an expression tree recursively for one record: Evaluate copies a node's own value into
 * the result, and Compute then dispatches on the node class. Unary, binary and comparison steps go
 * to the operators of ExprOperators, while functions and predicates are handled here. Every level
 * shares one Evaluation, which carries the column procedure with its two opaque pointers, the
 * locale ids and the optional overflow flag. Operand gives each operator step its inputs: it reads
 * constants in place and evaluates other nodes into local room. Column values enter only through
 * the column procedure, on ncField nodes.
 */
#include "engine/expr/ExprEvaluator.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "engine/base/LikeMatch.h"
#include "engine/expr/ExprConvert.h"
#include "engine/expr/ExprOperators.h"
#include "engine/values/Collation.h"
#include "engine/values/FieldTypes.h"
#include "rtl/DateTime.h"

namespace engine {

namespace {

// What every level of one evaluation shares.
struct Evaluation {
    // Both pointers reach the column procedure exactly as EvaluateExpr received them; the
    // evaluator itself never reads them.
    void* data;
    void* owner;
    // May be null: a field node then keeps the value it started with.
    TExprColumnProc columnProc;
    std::uint16_t languageId;
    std::uint16_t sortId;
    // Where a step that left its result type's range is told; null when nobody asks.
    bool* overflowed;
};

// Declared ahead because Operand, Extract, EvaluateFunction and EvaluatePredicate recurse into
// these before their definitions.
void Evaluate(const TExprNode& node, const Evaluation& e, ExprValue& result);
// Evaluate after its first step: the result holds the node's own value already.
void Compute(const TExprNode& node, const Evaluation& e, ExprValue& result);

// An operand's value for one step. A constant is read where it lies; any other node is evaluated into room
// that starts as a copy of its own value, as Evaluate starts, and is not cleared first: a record's test
// evaluates several operands, and each value is as large as the longest text.
class Operand {
public:
    Operand(const TExprNode& node, const Evaluation& e) {
        // For a node IsOwnValue accepts, Evaluate would only copy the value and Compute would
        // leave it alone, so pointing at it gives the same value without a copy.
        if (IsOwnValue(node)) {
            value_ = &node.Value;
            return;
        }
        // Seeding the room with the node's value gives Compute the type fields Evaluate would have
        // given it; Compute is called directly because that copy is already made.
        room_.emplace(node.Value);
        Compute(node, e, *room_);
        value_ = &*room_;
    }
    // Copying is barred because value_ may point into room_, and a copy would keep pointing into
    // the source's room.
    Operand(const Operand&) = delete;
    Operand& operator=(const Operand&) = delete;

    const ExprValue& operator*() const noexcept { return *value_; }
    const ExprValue* operator->() const noexcept { return value_; }

private:
    std::optional<ExprValue> room_;
    const ExprValue* value_ = nullptr;
};

// A null string is not text, so the string functions leave it as it is.
bool IsText(const ExprValue& value) noexcept {
    return value.IsNull == 0 && value.FieldType == FieldTypeString;
}

// The start and length are read from the item nodes' own values and are never evaluated. Example:
// text "hello" with start 2 and length 10 gives substr(1, min(10, 4)), so "ello"; a start of 0
// counts as 1.
void Substring(const TExprNode& node, ExprValue& result) {
    if (!IsText(result) || node.Items.empty()) return;
    const std::string_view text = result.GetText();
    // 64 bits: a start and a length near INT32_MAX still add up.
    const std::int64_t start = std::max<std::int64_t>(node.Items[0]->Value.GetInt32(), 1);
    const std::int64_t length =
        node.Items.size() > 1 ? node.Items[1]->Value.GetInt32() : static_cast<std::int64_t>(text.size());
    const auto size = static_cast<std::int64_t>(text.size());
    // Start 6 on "hello" lies past the end and gives the empty string; start 5 still yields the
    // last character.
    if (length < 0 || start > size) return result.SetText({});
    result.SetText(text.substr(static_cast<std::size_t>(start - 1),
                               static_cast<std::size_t>(std::min(length, size - start + 1))));
}

void Trim(const TExprNode& node, ExprValue& result) {
    if (!IsText(result) || !node.Right) return;
    // The trimmed character is the first byte of the right node's own value; that node is not
    // evaluated.
    const char removed = static_cast<char>(node.Right->Value.Bytes[0]);
    std::string_view text = result.GetText();
    // TRIM BOTH passes both tests; a leading trim skips the second pass and a trailing trim skips
    // the first.
    if (node.Operator != opTrimTrailing) {
        const std::size_t first = text.find_first_not_of(removed);
        // A text made only of that character is emptied here, so the trailing pass then sees an
        // empty view.
        text.remove_prefix(first == std::string_view::npos ? text.size() : first);
    }
    if (node.Operator != opTrimLeading) {
        const std::size_t last = text.find_last_not_of(removed);
        text = text.substr(0, last == std::string_view::npos ? 0 : last + 1);
    }
    result.SetText(text);
}

void ChangeCase(LetterCase letterCase, const Evaluation& e, ExprValue& result) {
    if (!IsText(result)) return;
    const std::string mapped = ExprCollation(e.languageId, e.sortId).ChangeCase(result.GetText(), letterCase);
    result.SetText(mapped);
}

void Extract(const TExprNode& node, const Evaluation& e, ExprValue& result) {
    ExprValue argument;
    // The argument goes into a value of its own, so result keeps the node's own type fields and
    // receives only the part or NULL.
    Evaluate(*node.Left, e, argument);
    std::int32_t dayNumber = 0;
    bool hasDay = false;
    if (argument.IsNull == 0 && argument.FieldType == FieldTypeDate) {
        dayNumber = argument.GetInt32();
        hasDay = true;
    } else if (argument.IsNull == 0 && argument.FieldType == FieldTypeDateTime) {
        std::int32_t msecs = 0;
        // A date-time that SplitDateTime cannot split leaves hasDay false, and the result becomes
        // NULL.
        hasDay = SplitDateTime(argument.GetDouble(), dayNumber, msecs);
    }
    int year = 0;
    int month = 0;
    int day = 0;
    if (!hasDay || !rtl::TryDayNumberToDate(dayNumber, year, month, day)) {
        result.IsNull = 1;
        return;
    }
    // Any operator other than year and month, here opExtractDay, selects the day.
    const int part = node.Operator == opExtractYear ? year : node.Operator == opExtractMonth ? month : day;
    result.SetUInt32(static_cast<std::uint32_t>(part));
}

void EvaluateFunction(const TExprNode& node, const Evaluation& e, ExprValue& result) {
    // Without an argument, every function leaves the node's own value.
    if (!node.Left) return;
    switch (node.Operator) {
        case opExtractYear:
        case opExtractMonth:
        case opExtractDay:
            return Extract(node, e, result);
        case opSum:
        case opCount:
        case opMin:
        case opMax:
        case opAvg:
        case opUpper:
        case opLower:
        case opSubstring:
        case opTrimLeading:
        case opTrimTrailing:
        case opTrimBoth:
            break;
        // An unknown function operator keeps the node's own value without evaluating its argument.
        default:
            return;
    }
    // The argument's value becomes the result, type fields included.
    Evaluate(*node.Left, e, result);
    switch (node.Operator) {
        case opUpper:
            return ChangeCase(LetterCase::Upper, e, result);
        case opLower:
            return ChangeCase(LetterCase::Lower, e, result);
        case opSubstring:
            return Substring(node, result);
        case opTrimLeading:
        case opTrimTrailing:
        case opTrimBoth:
            return Trim(node, result);
        default:
            return;
    }
}

// LIKE, IN, BETWEEN and their NOT forms; any other operator, or a node without its operands, keeps the
// node's own value.
void EvaluatePredicate(const TExprNode& node, const Evaluation& e, ExprValue& result) {
    // The NOT forms share each branch and differ only in the final flip of 0 and 1.
    const bool negated =
        node.Operator == opNotLike || node.Operator == opNotIn || node.Operator == opNotBetween;
    ExprValue tested;
    ExprValue other;
    switch (node.Operator) {
        case opLike:
        case opNotLike: {
            if (!node.Left || !node.Right) return;
            Evaluate(*node.Left, e, tested);
            Evaluate(*node.Right, e, other);
            const bool match =
                tested.IsNull == 0 && other.IsNull == 0 && LikeMatch(tested.GetText(), other.GetText());
            result.SetTruth(match);
            break;
        }
        case opIn:
        case opNotIn:
            if (!node.Left) return;
            Evaluate(*node.Left, e, tested);
            // Every comparison writes into result; a true outcome stops the loop, so the later
            // items are never evaluated.
            for (const auto& item : node.Items) {
                Evaluate(*item, e, other);
                EvalBinaryOp(opEqual, tested, other, e.languageId, e.sortId, result);
                if (result.IsTrue()) break;
            }
            break;
        case opBetween:
        case opNotBetween:
            if (!node.Left || node.Items.size() < 2) return;
            Evaluate(*node.Left, e, tested);
            Evaluate(*node.Items[0], e, other);
            EvalBinaryOp(opGreaterEqual, tested, other, e.languageId, e.sortId, result);
            // A failed low bound keeps its false outcome and skips evaluating the high bound.
            if (result.IsTrue()) {
                Evaluate(*node.Items[1], e, other);
                EvalBinaryOp(opLessEqual, tested, other, e.languageId, e.sortId, result);
            }
            break;
        default:
            return;
    }
    // The outcome is stored as the 16-bit 1 or 0: a true outcome of a plain form, or a false one
    // of a NOT form, gives 1.
    result.SetUInt16(result.IsTrue() != negated ? 1 : 0);
}

void Evaluate(const TExprNode& node, const Evaluation& e, ExprValue& result) {
    // Because the result starts as the node's value, a class Compute ignores, or a step that
    // leaves result unchanged, gives the node's value.
    result = node.Value;
    Compute(node, e, result);
}

void Compute(const TExprNode& node, const Evaluation& e, ExprValue& result) {
    switch (node.NodeClass) {
        case ncUnary: {
            if (!node.Left) return;
            // The operand lives only for this step; its room is released on return.
            const Operand operand(*node.Left, e);
            EvalUnaryOp(node.Operator, *operand, result);
            // The overflow test runs only when a flag was given, and it does not change result.
            if (e.overflowed != nullptr && UnaryStepOverflowed(node.Operator, *operand, result))
                *e.overflowed = true;
            return;
        }
        case ncBinary: {
            if (!node.Left || !node.Right) return;
            // Right is evaluated first so that the short-circuit test can skip Left, and the
            // column procedure never sees Left's columns then.
            const Operand right(*node.Right, e);
            // Example: x AND FALSE copies the right operand's whole value, type and IsNull
            // included, into result and never evaluates x.
            if ((node.Operator == opAnd && !right->IsTrue()) || (node.Operator == opOr && right->IsTrue())) {
                result = *right;
                return;
            }
            const Operand left(*node.Left, e);
            EvalBinaryOp(node.Operator, *left, *right, e.languageId, e.sortId, result);
            if (e.overflowed != nullptr && BinaryStepOverflowed(node.Operator, *left, *right, result))
                *e.overflowed = true;
            return;
        }
        case ncCompare: {
            if (!node.Left || !node.Right) return;
            const Operand left(*node.Left, e);
            const Operand right(*node.Right, e);
            // Both operands are evaluated even for operators other than = and <>, for which
            // EvalFilterCompare then leaves result unchanged.
            return EvalFilterCompare(node.Operator, *left, *right, node.PartialLen, node.CaseInsensitive != 0,
                                     e.languageId, e.sortId, result);
        }
        case ncField:
            // The procedure writes straight into result, which already holds the field node's own
            // value fields.
            if (e.columnProc != nullptr) e.columnProc(e.owner, e.data, node, result);
            return;
        case ncFunction:
            return EvaluateFunction(node, e, result);
        case ncPredicate:
            return EvaluatePredicate(node, e, result);
        default:
            return;
    }
}

}  // namespace

// Every class Compute acts on must return false here; otherwise Operand would read the node's
// stored value without computing it.
bool IsOwnValue(const TExprNode& node) noexcept {
    switch (node.NodeClass) {
        case ncUnary:
        case ncBinary:
        case ncCompare:
        case ncField:
        case ncFunction:
        case ncPredicate:
            return false;
        default:
            return true;
    }
}

void EvaluateExpr(const TExprNode& node, void* data, void* owner, TExprColumnProc columnProc,
                  std::uint16_t languageId, std::uint16_t sortId, ExprValue& result, bool* overflowed) {
    // One Evaluation is built here and shared by reference down the whole recursion.
    Evaluate(node, {data, owner, columnProc, languageId, sortId, overflowed}, result);
}

}  // namespace engine
