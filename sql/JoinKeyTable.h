// TJoinKeyTable: the rows of a join's inner table gathered once per statement run and grouped by the value of
// the inner side of one equality of the join condition, so that each outer row finds its candidates without
// reading the inner table again. The rows are copies: the rest of the run sees them as they were gathered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/expr/ExprNode.h"

namespace engine {
class TDataFile;
}

namespace sql {

class TJoinKeyTable {
public:
    // The rows an outer value can match, in the order the table gave them. Exact: every row listed equals
    // the value under the engine's "=" and no other row does; otherwise the list holds every row, and each
    // must be tested.
    struct Candidates {
        std::span<const std::uint32_t> Rows;
        bool Exact = false;
    };

    // Reads the table's visible rows from its start in its current order (the order and the records its
    // cursor gives, its filters applied) and keys each by the inner operand, evaluated on the row as a
    // filter evaluates it. None when the rows would take more than maxBytes, or when the operand's values
    // have no key that stands for the engine's "=" on them (mixed types, decimals, a collation that is not
    // the bytes').
    static std::unique_ptr<TJoinKeyTable> Build(engine::TDataFile& table, const engine::TExprNode& inner,
                                                std::size_t maxBytes);

    // The candidates for an outer value compared with "=" to the inner operand.
    Candidates Find(const engine::ExprValue& outer) const;
    // Row i's record image, the table's record buffer size of bytes.
    std::span<const std::uint8_t> Image(std::uint32_t row) const noexcept {
        return {images_.data() + std::size_t{row} * stride_, stride_};
    }
    std::size_t RowCount() const noexcept { return all_.size(); }

    // The kinds of value a key stands for. Values of two kinds never share a key; a value of kind None has
    // none.
    enum class KeyKind : std::uint8_t { None, Boolean, String, Integer, Float, Date, Time, DateTime };
    // The value's kind, and its key: two values of one kind have the same key exactly when "=" holds for
    // them. A value without a key (NaN, kind None) gives false.
    static bool MakeKey(const engine::ExprValue& value, bool byteStrings, KeyKind& kind, std::string& key);

private:
    TJoinKeyTable() = default;

    std::size_t stride_ = 0;
    std::vector<std::uint8_t> images_;
    std::vector<std::uint32_t> all_;    // every row, for an outer value no key serves
    std::vector<std::uint32_t> nulls_;  // the rows whose value is NULL: NULL = NULL holds
    // The rows that have a key, grouped by key: each group's rows lie together in rows_, in the order the
    // table gave them, and the groups are sorted by key, so that one search finds a value's rows without
    // an allocation per key. The images lie in that order too, the rows without a key after them: an outer
    // table that meets the keys in their order reads the images one after another. The keys lie one after
    // another in keyBytes_, each group naming its own.
    struct Group {
        // The key's first eight bytes, big-endian and zero-padded: with the length, the whole of a key of
        // eight bytes or less (numbers, dates), which most keys are.
        std::uint64_t Prefix = 0;
        std::uint32_t KeyBegin = 0;
        std::uint32_t KeyLength = 0;
        std::uint32_t Begin = 0;
        std::uint32_t End = 0;
    };
    std::string_view KeyOf(const Group& group) const noexcept {
        return std::string_view(keyBytes_).substr(group.KeyBegin, group.KeyLength);
    }
    // The order of the keys' bytes, as std::string compares them.
    int CompareKeys(const Group& group, std::uint64_t prefix, std::string_view key) const noexcept {
        if (group.Prefix != prefix) return group.Prefix < prefix ? -1 : 1;
        if (group.KeyLength <= sizeof prefix && key.size() <= sizeof prefix)
            return group.KeyLength == key.size() ? 0 : group.KeyLength < key.size() ? -1 : 1;
        return KeyOf(group).compare(key);
    }
    // Sorts the rows by their prefixes alone, rows of equal prefixes in the order they came.
    static void SortByPrefix(std::vector<Group>& rows);
    // The rows of group i, which becomes the last one found.
    Candidates Rows(std::size_t group) const noexcept;
    std::string keyBytes_;
    std::vector<std::uint32_t> rows_;
    std::vector<Group> groups_;
    mutable std::size_t lastFound_ = 0;
    KeyKind kind_ = KeyKind::None;  // the kind of every value that is not NULL; None while there is none
    bool byteStrings_ = false;      // the table compares strings byte by byte
};

}  // namespace sql
