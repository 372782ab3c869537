// TPositionIndex: a cache's lookup from a file position (a slot number, a page or block offset) to what is
// cached there, an open-addressing table over a dense list of its items.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace engine {

// Positions are numbers of 32 bits (StoredNumber). A lookup hashes the number to a place in the table and
// probes the places after it; the places name items of the dense list, so that a cache emptied item by item
// (a change check's drop) costs what it holds rather than the table's size. Nothing is allocated per item:
// the table and the list grow by doubling.
template <class Position, class Value>
class TPositionIndex {
public:
    // The value stored at the position; none (a value-initialised Value) when there is none.
    Value Find(Position position) const noexcept {
        if (items_.empty()) return Value{};
        for (std::size_t at = Home(position.Value);; at = (at + 1) & mask_) {
            const std::uint32_t item = places_[at];
            if (item == NoItem) return Value{};
            if (items_[item - 1].first == position.Value) return items_[item - 1].second;
        }
    }

    // Stores the value at the position, in place of one stored there before.
    void Set(Position position, Value value) {
        if (2 * (items_.size() + 1) > places_.size()) Grow();
        std::size_t at = Home(position.Value);
        for (; places_[at] != NoItem; at = (at + 1) & mask_) {
            std::pair<std::uint32_t, Value>& item = items_[places_[at] - 1];
            if (item.first == position.Value) {
                item.second = value;
                return;
            }
        }
        items_.emplace_back(position.Value, value);
        places_[at] = static_cast<std::uint32_t>(items_.size());
    }

    // Forgets the value at the position; nothing when there is none.
    void Erase(Position position) noexcept {
        if (items_.empty()) return;
        std::size_t at = Home(position.Value);
        for (;; at = (at + 1) & mask_) {
            if (places_[at] == NoItem) return;
            if (items_[places_[at] - 1].first == position.Value) break;
        }
        const std::uint32_t item = places_[at];
        ClearPlace(at);
        // The last item takes the erased one's room in the list; its place names it there.
        const auto last = static_cast<std::uint32_t>(items_.size());
        if (item != last) {
            items_[item - 1] = items_[last - 1];
            places_[PlaceOf(items_[item - 1].first)] = item;
        }
        items_.pop_back();
    }

    // Visits every position stored and its value, in no set order; the visit must not change the index.
    template <class Visit>
    void ForEach(Visit&& visit) const {
        for (const auto& [number, value] : items_) visit(Position(number), value);
    }

    bool Empty() const noexcept { return items_.empty(); }
    std::size_t Size() const noexcept { return items_.size(); }
    // The value stored last among those still stored (the index must not be empty).
    Value Last() const noexcept { return items_.back().second; }

private:
    // A place that names no item; places name items from 1.
    static constexpr std::uint32_t NoItem = 0;
    // The table's size at its first growth: places for eight items, a few more than a cache that holds only
    // its current entry and a path of pages needs; larger caches double their way up from it.
    static constexpr std::size_t FirstPlaces = 16;

    // Fibonacci hashing: the multiplication spreads numbers that differ only in their high bits (page
    // offsets, multiples of 4096) or in their low bits (slot numbers) over the whole table.
    std::size_t Home(std::uint32_t number) const noexcept {
        return static_cast<std::size_t>((number * 0x9E3779B97F4A7C15ULL) >> shift_);
    }

    // The place that names the item of the number, which is stored.
    std::size_t PlaceOf(std::uint32_t number) const noexcept {
        std::size_t at = Home(number);
        while (items_[places_[at] - 1].first != number) at = (at + 1) & mask_;
        return at;
    }

    // Empties a place, moving back the items after it that their probes would no longer reach.
    void ClearPlace(std::size_t hole) noexcept {
        for (std::size_t at = (hole + 1) & mask_; places_[at] != NoItem; at = (at + 1) & mask_) {
            const std::size_t home = Home(items_[places_[at] - 1].first);
            // The item stays where its probe from home reaches it without passing the hole.
            const bool reached = hole <= at ? hole < home && home <= at : hole < home || home <= at;
            if (reached) continue;
            places_[hole] = places_[at];
            hole = at;
        }
        places_[hole] = NoItem;
    }

    void Grow() {
        const std::size_t size = places_.empty() ? FirstPlaces : places_.size() * 2;
        places_.assign(size, NoItem);
        mask_ = size - 1;
        shift_ = 64;
        for (std::size_t bits = size; bits > 1; bits /= 2) --shift_;
        for (std::size_t item = 0; item < items_.size(); ++item) {
            std::size_t at = Home(items_[item].first);
            while (places_[at] != NoItem) at = (at + 1) & mask_;
            places_[at] = static_cast<std::uint32_t>(item + 1);
        }
    }

    std::vector<std::pair<std::uint32_t, Value>> items_;
    std::vector<std::uint32_t> places_;
    std::size_t mask_ = 0;
    int shift_ = 64;
};

}  // namespace engine
