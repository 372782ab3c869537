#include "engine/file/WaitingBlocks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using engine::TWaitingBlocks;
using Writes = std::vector<std::uint32_t>;

// Writes 0..4: within block 0, across blocks 0 and 1, within block 2 of the other part, covering blocks
// 1..3, and within block 1 again.
TEST(WaitingBlocksTest, ARangeFindsEveryWriteNotedUnderItsBlocksOnceInTheOrderTaken) {
    TWaitingBlocks blocks;
    ASSERT_TRUE(blocks.Note(0, 100, 50, 0));
    ASSERT_TRUE(blocks.Note(0, 4000, 200, 1));
    ASSERT_TRUE(blocks.Note(1, 8192, 10, 2));
    ASSERT_TRUE(blocks.Note(0, 4096, 3 * 4096, 3));
    ASSERT_TRUE(blocks.Note(0, 5000, 1, 4));
    struct Case {
        std::uint8_t part;
        std::int64_t offset;
        std::size_t count;
        Writes found;
    };
    const std::vector<Case> cases = {
        {0, 0, 1, {0, 1}},           // block 0: writes that only share it come too
        {0, 4095, 2, {0, 1, 3, 4}},  // across blocks 0 and 1
        {0, 8192, 4096, {3}},       {0, 12288, 1, {3}}, {0, 16384, 100, {}},
        {1, 8200, 1, {2}},          {1, 0, 4096, {}},   {2, 0, 1 << 20, {}},
    };
    Writes out{99};
    for (const Case& test : cases) {
        SCOPED_TRACE(std::to_string(test.part) + " " + std::to_string(test.offset));
        blocks.Reaching(test.part, test.offset, test.count, out);
        EXPECT_EQ(out, test.found);
    }
    blocks.Clear();
    blocks.Reaching(0, 0, 1 << 20, out);
    EXPECT_TRUE(out.empty());
}

// A write so far out that its block number would reach into the part's bits is refused; a read that far out
// finds nothing noted.
TEST(WaitingBlocksTest, AWriteTooFarOutIsNotNoted) {
    TWaitingBlocks blocks;
    constexpr std::int64_t Far = std::int64_t{1} << 52;
    EXPECT_FALSE(blocks.Note(0, Far - 10, 20, 0));
    EXPECT_FALSE(blocks.Note(0, -1, 2, 1));
    ASSERT_TRUE(blocks.Note(1, 0, 10, 2));
    Writes out;
    blocks.Reaching(0, Far - 10, 20, out);
    EXPECT_TRUE(out.empty());
    blocks.Reaching(1, 0, 1, out);
    EXPECT_EQ(out, Writes{2});
}

}  // namespace
