#include "engine/base/PositionIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>

#include "engine/records/RecordNumbers.h"

namespace {

using engine::PageOffset;
using engine::SlotNumber;

using Index = engine::TPositionIndex<PageOffset, int>;

PageOffset Page(std::uint32_t n) {
    return PageOffset(n * 4096);
}

TEST(PositionIndexTest, AnEmptyIndexFindsNothingAndErasesNothing) {
    Index index;
    EXPECT_EQ(index.Find(Page(1)), 0);
    index.Erase(Page(1));
    EXPECT_TRUE(index.Empty());
    EXPECT_EQ(index.Size(), 0u);
}

TEST(PositionIndexTest, ASetReplacesTheValueAtItsPosition) {
    Index index;
    index.Set(Page(3), 30);
    index.Set(Page(3), 31);
    EXPECT_EQ(index.Size(), 1u);
    EXPECT_EQ(index.Find(Page(3)), 31);
    EXPECT_EQ(index.Last(), 31);
}

TEST(PositionIndexTest, ErasingInsideARunOfCollidingPositionsKeepsTheOthersFound) {
    // Positions far more than the table holds, so that probes wrap and runs of neighbours form; each erase
    // (from the front, the middle and the back of the insertion order) must leave every other one found.
    for (const std::size_t count : {5u, 40u, 300u}) {
        for (const std::size_t erased : {std::size_t{0}, count / 2, count - 1}) {
            Index index;
            for (std::uint32_t n = 0; n < count; ++n) index.Set(Page(n * 16), static_cast<int>(n + 1));
            index.Erase(Page(static_cast<std::uint32_t>(erased) * 16));
            EXPECT_EQ(index.Size(), count - 1);
            for (std::uint32_t n = 0; n < count; ++n) {
                EXPECT_EQ(index.Find(Page(n * 16)), n == erased ? 0 : static_cast<int>(n + 1))
                    << count << " erased " << erased << " looking for " << n;
            }
        }
    }
}

TEST(PositionIndexTest, SeededChangesAgreeWithAMap) {
    // Sequential slot numbers and page offsets (the two shapes a cache's positions take), inserted, replaced
    // and erased at random; after every step the index finds what a map holds, no more and no less.
    struct Shape {
        const char* what;
        std::uint32_t step;
    };
    for (const Shape shape : {Shape{"slots", 1}, Shape{"pages", 4096}}) {
        SCOPED_TRACE(shape.what);
        engine::TPositionIndex<SlotNumber, int> index;
        std::map<std::uint32_t, int> model;
        std::mt19937 random(41);
        for (int step = 0; step < 20000; ++step) {
            const std::uint32_t number = (1 + random() % 700) * shape.step;
            if (random() % 3 == 0) {
                index.Erase(SlotNumber(number));
                model.erase(number);
            } else {
                index.Set(SlotNumber(number), step);
                model[number] = step;
            }
            ASSERT_EQ(index.Size(), model.size()) << step;
            if (step % 97 != 0) continue;
            for (std::uint32_t n = 1; n <= 700; ++n) {
                const auto found = model.find(n * shape.step);
                ASSERT_EQ(index.Find(SlotNumber(n * shape.step)), found == model.end() ? 0 : found->second)
                    << step << " at " << n;
            }
        }
        // The last item is always one stored: emptying by it gives back every value once.
        std::multiset<int> stored;
        for (const auto& [number, value] : model) stored.insert(value);
        std::multiset<int> drained;
        while (!index.Empty()) {
            const int value = index.Last();
            drained.insert(value);
            const auto at = std::find_if(model.begin(), model.end(),
                                         [value](const auto& item) { return item.second == value; });
            ASSERT_NE(at, model.end());
            index.Erase(SlotNumber(at->first));
            model.erase(at);
        }
        EXPECT_EQ(drained, stored);
    }
}

}  // namespace
