#include "sql/JoinKeyTable.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "engine/expr/ExprConvert.h"
#include "engine/expr/ExprEvaluator.h"
#include "engine/expr/ExprOperators.h"
#include "engine/table/DataFile.h"
#include "engine/table/Filter.h"
#include "engine/values/Collation.h"
#include "engine/values/FieldTypes.h"
#include "sql/SourceScan.h"

namespace sql {

namespace {

template <typename T>
void Append(std::string& key, T value) {
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    key.append(bytes, sizeof value);
}

// The key's first eight bytes as one number that orders as they do: big-endian, zeros after a shorter key
// (which the full comparison then tells apart from a key that goes on with zeros).
std::uint64_t PrefixOf(std::string_view key) noexcept {
    std::uint64_t prefix = 0;
    for (std::size_t i = 0; i < sizeof prefix; ++i) {
        prefix = (prefix << 8) | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0u);
    }
    return prefix;
}

}  // namespace

// The comparison of two values of one kind (ExprOperators.cpp) decides "=" by: the truth values of two
// booleans; the characters up to the zero, byte by byte, under the bytes' collation; the 64-bit values of
// two integers of any width; the doubles of two floats or two date-times, where 0 equals -0 and NaN equals
// nothing; the i32 of two dates or two times. Pairs of different kinds (an integer and a float, a date and a
// date-time) and decimals compare by other rules: they get no key.
bool TJoinKeyTable::MakeKey(const engine::ExprValue& value, bool byteStrings, KeyKind& kind, std::string& key) {
    key.clear();
    kind = KeyKind::None;
    switch (value.FieldType) {
        case engine::FieldTypeBoolean:
            kind = KeyKind::Boolean;
            key.push_back(value.IsTrue() ? '\1' : '\0');
            return true;
        case engine::FieldTypeString:
            if (!byteStrings) return false;
            kind = KeyKind::String;
            key.assign(value.GetText());
            return true;
        case engine::FieldTypeFloat:
        case engine::FieldTypeDateTime: {
            kind = value.FieldType == engine::FieldTypeFloat ? KeyKind::Float : KeyKind::DateTime;
            double number = value.GetDouble();
            if (std::isnan(number)) return false;
            if (number == 0) number = 0;  // -0 equals 0
            Append(key, number);
            return true;
        }
        case engine::FieldTypeDate:
        case engine::FieldTypeTime:
            kind = value.FieldType == engine::FieldTypeDate ? KeyKind::Date : KeyKind::Time;
            Append(key, value.GetInt32());
            return true;
        default:
            if (!engine::IsIntegerFieldType(value.FieldType)) return false;
            kind = KeyKind::Integer;
            Append(key, engine::IntegerValue(value));
            return true;
    }
}

std::unique_ptr<TJoinKeyTable> TJoinKeyTable::Build(engine::TDataFile& table, const engine::TExprNode& inner,
                                                    std::size_t maxBytes) {
    std::unique_ptr<TJoinKeyTable> made(new TJoinKeyTable());
    made->stride_ = table.GetRecordBufferSize();
    made->byteStrings_ = &engine::ExprCollation(table.GetLanguageId(), table.GetSortId()) ==
                         &engine::ByteOrderCollation();
    std::vector<std::uint8_t> image(made->stride_);
    std::string key;
    // Each keyed row with where its key lies in keyBytes_, grouped once every row is read: sorting these
    // small records moves no key.
    std::vector<Group> keyedRows;
    // The table is read once, from start to end.
    TSourceScan rows(table);
    rows.Rewind();
    while (rows.Next(image)) {
        if (made->images_.size() + made->stride_ > maxBytes) return nullptr;
        const auto row = static_cast<std::uint32_t>(made->all_.size());
        made->images_.insert(made->images_.end(), image.begin(), image.end());
        made->all_.push_back(row);
        // The operand as a filter on the table evaluates it (engine::EvaluateRecord).
        engine::ExprValue value = inner.Value;
        std::span<const std::uint8_t> record(image);
        engine::EvaluateExpr(inner, &record, &table,
                             engine::GetColumnValue, table.GetLanguageId(), table.GetSortId(), value);
        if (value.IsNull != 0) {
            made->nulls_.push_back(row);
            continue;
        }
        KeyKind kind = KeyKind::None;
        const bool keyed = MakeKey(value, made->byteStrings_, kind, key);
        if (kind == KeyKind::None || (made->kind_ != KeyKind::None && kind != made->kind_)) return nullptr;
        made->kind_ = kind;
        // A value without a key (NaN) equals nothing.
        if (!keyed) continue;
        keyedRows.push_back({PrefixOf(key), static_cast<std::uint32_t>(made->keyBytes_.size()),
                             static_cast<std::uint32_t>(key.size()), row, row + 1});
        made->keyBytes_ += key;
    }
    // Equal keys keep the table's order: the row numbers rise in it.
    const TJoinKeyTable& keys = *made;
    std::sort(keyedRows.begin(), keyedRows.end(), [&](const Group& a, const Group& b) {
        const int order = keys.CompareKeys(a, b.Prefix, b.KeyLength, b.KeyBegin);
        return order != 0 ? order < 0 : a.Begin < b.Begin;
    });
    made->rows_.reserve(keyedRows.size());
    for (const Group& keyed : keyedRows) {
        const auto at = static_cast<std::uint32_t>(made->rows_.size());
        if (made->groups_.empty() ||
            keys.CompareKeys(made->groups_.back(), keyed.Prefix, keyed.KeyLength, keyed.KeyBegin) != 0)
            made->groups_.push_back({keyed.Prefix, keyed.KeyBegin, keyed.KeyLength, at, at});
        made->rows_.push_back(keyed.Begin);
        made->groups_.back().End = at + 1;
    }
    return made;
}

TJoinKeyTable::Candidates TJoinKeyTable::Find(const engine::ExprValue& outer) const {
    if (outer.IsNull != 0) return {nulls_, true};
    KeyKind kind = KeyKind::None;
    std::string key;
    const bool keyed = MakeKey(outer, byteStrings_, kind, key);
    // No row has a value that is not NULL: none equals this one.
    if (kind_ == KeyKind::None && kind != KeyKind::None) return {{}, true};
    if (kind == KeyKind::None || kind != kind_) return {all_, false};
    if (!keyed) return {{}, true};
    const std::uint64_t prefix = PrefixOf(key);
    const auto found = std::lower_bound(groups_.begin(), groups_.end(), std::string_view(key),
                                        [&](const Group& group, std::string_view k) {
                                            return CompareKeys(group, prefix, k) < 0;
                                        });
    if (found == groups_.end() || CompareKeys(*found, prefix, key) != 0) return {{}, true};
    return {std::span<const std::uint32_t>(rows_).subspan(found->Begin, found->End - found->Begin), true};
}

}  // namespace sql
