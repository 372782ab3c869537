#include "sql/JoinKeyTable.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numeric>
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

// A number's key: its bits big-endian, so that the keys' bytes order as the numbers do (the groups then lie
// in the order of their values, which an outer table walked in that order meets one after another).
void AppendBigEndian(std::string& key, std::uint64_t bits, std::size_t bytes) {
    for (std::size_t i = bytes; i-- > 0;) key.push_back(static_cast<char>(bits >> (8 * i)));
}
void AppendSigned(std::string& key, std::int64_t value, std::size_t bytes) {
    const std::uint64_t sign = std::uint64_t{1} << (8 * bytes - 1);
    AppendBigEndian(key, static_cast<std::uint64_t>(value) ^ sign, bytes);
}
void AppendDouble(std::string& key, double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    // Negative numbers order backwards in their bits: all of them flip, the others only the sign.
    bits = (bits >> 63) != 0 ? ~bits : bits ^ (std::uint64_t{1} << 63);
    AppendBigEndian(key, bits, sizeof bits);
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

// A radix sort, least significant byte first, each pass stable; a byte that is the same in every prefix
// takes no pass.
void TJoinKeyTable::SortByPrefix(std::vector<Group>& rows) {
    constexpr std::size_t kBytes = sizeof(std::uint64_t);
    std::vector<std::array<std::uint32_t, 256>> counts(kBytes);
    for (const Group& row : rows)
        for (std::size_t b = 0; b < kBytes; ++b) ++counts[b][(row.Prefix >> (8 * b)) & 0xFF];
    std::vector<Group> sorted(rows.size());
    for (std::size_t b = 0; b < kBytes; ++b) {
        std::array<std::uint32_t, 256>& count = counts[b];
        if (std::count(count.begin(), count.end(), rows.size()) == 1) continue;
        std::uint32_t at = 0;
        for (std::uint32_t& n : count) at += std::exchange(n, at);
        for (const Group& row : rows) sorted[count[(row.Prefix >> (8 * b)) & 0xFF]++] = row;
        rows.swap(sorted);
    }
}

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
            AppendDouble(key, number);
            return true;
        }
        case engine::FieldTypeDate:
        case engine::FieldTypeTime:
            kind = value.FieldType == engine::FieldTypeDate ? KeyKind::Date : KeyKind::Time;
            AppendSigned(key, value.GetInt32(), sizeof(std::int32_t));
            return true;
        default:
            if (!engine::IsIntegerFieldType(value.FieldType)) return false;
            kind = KeyKind::Integer;
            AppendSigned(key, engine::IntegerValue(value), sizeof(std::int64_t));
            return true;
    }
}

std::unique_ptr<TJoinKeyTable> TJoinKeyTable::Build(engine::TDataFile& table, const engine::TExprNode& inner,
                                                    std::size_t maxBytes) {
    std::unique_ptr<TJoinKeyTable> made(new TJoinKeyTable());
    TJoinKeyTable& keys = *made;
    const std::size_t stride = table.GetRecordBufferSize();
    keys.stride_ = stride;
    keys.byteStrings_ = &engine::ExprCollation(table.GetLanguageId(), table.GetSortId()) ==
                        &engine::ByteOrderCollation();
    // Room for the rows the table shows now, within the limit: the buffers are not copied as they grow.
    const std::size_t expected =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(0, table.GetRecordCount())),
                              maxBytes / std::max<std::size_t>(1, stride));
    // The images in the table's order first; they go into the order of their keys once the keys are known.
    std::vector<std::uint8_t> read;
    read.reserve(expected * stride);
    std::vector<std::uint8_t> image(stride);
    std::string key;
    // Each keyed row with where its key lies in keyBytes_, to be sorted: sorting these small records moves
    // no key.
    std::vector<Group> keyedRows;
    keyedRows.reserve(expected);
    std::vector<std::uint32_t> nullRows;
    std::uint32_t count = 0;
    const bool column = inner.NodeClass == engine::ncField;
    engine::ExprValue value = inner.Value;
    value.Bytes.fill(0);
    // The table is read once, from start to end.
    TSourceScan rows(table);
    rows.Rewind();
    while (rows.Next(image)) {
        if (read.size() + stride > maxBytes) return nullptr;
        const std::uint32_t row = count++;
        read.insert(read.end(), image.begin(), image.end());
        // The operand as a filter on the table evaluates it (engine::EvaluateRecord); a column alone is its
        // field's stored value, read straight into the value that holds its type: the field fills the same
        // bytes on every row.
        if (column) {
            value.IsNull = table.GetField(false, inner.FieldNo, image, value.Bytes) ? 1 : 0;
        } else {
            value = inner.Value;
            std::span<const std::uint8_t> record(image);
            engine::EvaluateExpr(inner, &record, &table, engine::GetColumnValue, table.GetLanguageId(),
                                 table.GetSortId(), value);
        }
        if (value.IsNull != 0) {
            nullRows.push_back(row);
            continue;
        }
        KeyKind kind = KeyKind::None;
        const bool keyed = MakeKey(value, keys.byteStrings_, kind, key);
        if (kind == KeyKind::None || (keys.kind_ != KeyKind::None && kind != keys.kind_)) return nullptr;
        keys.kind_ = kind;
        // A value without a key (NaN) equals nothing.
        if (!keyed) continue;
        keyedRows.push_back({PrefixOf(key), static_cast<std::uint32_t>(keys.keyBytes_.size()),
                             static_cast<std::uint32_t>(key.size()), row, row + 1});
        keys.keyBytes_ += key;
    }
    // The keyed rows in the order of their keys, equal keys in the table's order. Most comparisons end on
    // the prefixes.
    const auto before = [&](const Group& a, const Group& b) {
        if (a.Prefix != b.Prefix) return a.Prefix < b.Prefix;
        const int order = keys.CompareKeys(a, b.Prefix, keys.KeyOf(b));
        return order != 0 ? order < 0 : a.Begin < b.Begin;
    };
    // An inner table read in the order of its keys (joined on its own key) needs no sort. Keys of one length
    // of at most eight bytes (every kind but strings) are their prefixes: the rows, which came in the table's
    // order, are sorted by them stably.
    if (!std::is_sorted(keyedRows.begin(), keyedRows.end(), before)) {
        const bool prefixes = std::all_of(keyedRows.begin(), keyedRows.end(), [&](const Group& row) {
            return row.KeyLength == keyedRows.front().KeyLength && row.KeyLength <= sizeof row.Prefix;
        });
        if (prefixes) {
            SortByPrefix(keyedRows);
        } else {
            std::sort(keyedRows.begin(), keyedRows.end(), before);
        }
    }
    // Each row's place: the keyed rows in that order, every other row after them in the table's order.
    std::vector<std::uint32_t> placeOf(count, count);
    std::uint32_t place = 0;
    keys.groups_.reserve(keyedRows.size());
    for (const Group& keyed : keyedRows) {
        if (keys.groups_.empty() ||
            keys.CompareKeys(keys.groups_.back(), keyed.Prefix, keys.KeyOf(keyed)) != 0)
            keys.groups_.push_back({keyed.Prefix, keyed.KeyBegin, keyed.KeyLength, place, place});
        keys.groups_.back().End = place + 1;
        placeOf[keyed.Begin] = place++;
    }
    keys.rows_.resize(place);
    std::iota(keys.rows_.begin(), keys.rows_.end(), 0u);
    for (std::uint32_t row = 0; row < count; ++row)
        if (placeOf[row] == count) placeOf[row] = place++;
    // The images move to their places where they lie, cycle by cycle, so that the table never holds more
    // than its limit: rowAt[p] is the row whose image goes to place p, and p once its image is there.
    std::vector<std::uint32_t> rowAt(count);
    for (std::uint32_t row = 0; row < count; ++row) rowAt[placeOf[row]] = row;
    std::vector<std::uint8_t> held(stride);
    const auto imageAt = [&](std::uint32_t at) { return read.data() + std::size_t{at} * stride; };
    for (std::uint32_t start = 0; start < count; ++start) {
        if (rowAt[start] == start) continue;
        std::memcpy(held.data(), imageAt(start), stride);
        for (std::uint32_t at = start;;) {
            const std::uint32_t from = std::exchange(rowAt[at], at);
            if (from == start) {
                std::memcpy(imageAt(at), held.data(), stride);
                break;
            }
            std::memcpy(imageAt(at), imageAt(from), stride);
            at = from;
        }
    }
    keys.images_ = std::move(read);
    keys.all_ = std::move(placeOf);
    keys.nulls_.reserve(nullRows.size());
    for (const std::uint32_t row : nullRows) keys.nulls_.push_back(keys.all_[row]);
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
    // An outer table walked in the keys' order asks for the group after the last one found.
    for (std::size_t at = lastFound_; at < groups_.size() && at <= lastFound_ + 1; ++at) {
        if (CompareKeys(groups_[at], prefix, key) == 0) return Rows(at);
    }
    const auto found = std::lower_bound(groups_.begin(), groups_.end(), std::string_view(key),
                                        [&](const Group& group, std::string_view k) {
                                            return CompareKeys(group, prefix, k) < 0;
                                        });
    if (found == groups_.end() || CompareKeys(*found, prefix, key) != 0) return {{}, true};
    return Rows(static_cast<std::size_t>(found - groups_.begin()));
}

TJoinKeyTable::Candidates TJoinKeyTable::Rows(std::size_t group) const noexcept {
    lastFound_ = group;
    const Group& found = groups_[group];
    return {std::span<const std::uint32_t>(rows_).subspan(found.Begin, found.End - found.Begin), true};
}

}  // namespace sql
