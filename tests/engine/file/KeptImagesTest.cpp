#include "engine/file/KeptImages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using engine::TKeptImages;

constexpr std::size_t Largest = 8192;

std::vector<std::uint8_t> Bytes(std::size_t count, std::uint8_t first) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(first + i * 7);
    return bytes;
}

// What the store answers for the range: its bytes, or nothing when a byte of it is not kept.
std::optional<std::vector<std::uint8_t>> Kept(TKeptImages& images, std::uint8_t part, std::int64_t offset,
                                              std::size_t count) {
    std::vector<std::uint8_t> out(count);
    TKeptImages::Tiles tiles;
    if (!images.Copy(part, offset, count, out.data(), tiles)) return std::nullopt;
    return out;
}

TEST(KeptImagesTest, RangesAreFoundAcrossBlocksAndPiecesAndNotPastWhatWasKept) {
    TKeptImages images(Largest, 1 << 20);
    // Two pages written as one run, a record across a block's end, and a record just after it.
    images.Put(1, 8192, Bytes(8192, 1));
    images.Put(0, 4050, Bytes(89, 2));
    images.Put(0, 4139, Bytes(89, 3));
    struct Case {
        std::uint8_t Part;
        std::int64_t Offset;
        std::size_t Count;
        bool Found;
    } const cases[] = {
        {1, 8192, 8192, true}, {1, 12288, 4096, true}, {1, 10000, 100, true},  {1, 8191, 2, false},
        {1, 16383, 1, true},   {1, 16383, 2, false},   {2, 8192, 4096, false}, {0, 4050, 178, true},
        {0, 4095, 2, true},    {0, 4049, 2, false},    {0, 4228, 1, false},    {0, 8192, 1, false},
    };
    const auto pages = Bytes(8192, 1), first = Bytes(89, 2), second = Bytes(89, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Part) + " at " + std::to_string(c.Offset) + " x " +
                     std::to_string(c.Count));
        const auto found = Kept(images, c.Part, c.Offset, c.Count);
        ASSERT_EQ(found.has_value(), c.Found);
        if (!found) continue;
        // The bytes are those put, wherever the range starts within them.
        for (std::size_t i = 0; i < c.Count; ++i) {
            const std::int64_t at = c.Offset + static_cast<std::int64_t>(i);
            const std::uint8_t expected = c.Part == 1 ? pages[static_cast<std::size_t>(at - 8192)]
                                          : at < 4139 ? first[static_cast<std::size_t>(at - 4050)]
                                                      : second[static_cast<std::size_t>(at - 4139)];
            ASSERT_EQ((*found)[i], expected) << "at " << at;
        }
    }
    EXPECT_EQ(images.Bytes(), 8192u + 89u + 89u);
}

TEST(KeptImagesTest, AForgottenRangeDropsWhatReachesIntoItAndKeepsTheRest) {
    TKeptImages images(Largest, 1 << 20);
    for (std::int64_t page = 0; page < 6; ++page) images.Put(0, page * 4096, Bytes(4096, std::uint8_t(page)));
    images.Put(1, 100, Bytes(50, 9));
    // Into the middle of the second page and one byte of the fourth's start: both go, the third with them.
    images.Forget(0, 6000, 12289);
    EXPECT_TRUE(Kept(images, 0, 0, 4096));
    EXPECT_FALSE(Kept(images, 0, 4096, 1));
    EXPECT_FALSE(Kept(images, 0, 8192, 1));
    EXPECT_FALSE(Kept(images, 0, 12288 + 4095, 1));
    EXPECT_TRUE(Kept(images, 0, 16384, 8192));
    // A range wider than everything kept (a cut): every block of the part past it, no other part's.
    images.Forget(0, 20480, std::int64_t{1} << 40);
    EXPECT_TRUE(Kept(images, 0, 16384, 4096));
    EXPECT_FALSE(Kept(images, 0, 20480, 1));
    EXPECT_TRUE(Kept(images, 1, 100, 50));
    // Putting over part of what is kept replaces it; an image above the largest only forgets.
    images.Put(1, 120, Bytes(10, 77));
    EXPECT_FALSE(Kept(images, 1, 100, 50));
    EXPECT_EQ(*Kept(images, 1, 120, 10), Bytes(10, 77));
    images.Put(0, 0, Bytes(Largest + 1, 5));
    EXPECT_FALSE(Kept(images, 0, 0, 1));
    // Nothing is kept or found so far out that its block would pass for another part's.
    images.Put(0, std::int64_t{1} << 52, Bytes(10, 6));
    EXPECT_FALSE(Kept(images, 0, std::int64_t{1} << 52, 10));
    EXPECT_FALSE(Kept(images, 1, 0, 1));
    images.Clear();
    EXPECT_TRUE(images.Empty());
    EXPECT_FALSE(Kept(images, 1, 120, 10));
    // What is kept after everything went, with its room or without, is found as ever.
    for (const bool release : {false, true}) {
        images.Put(2, 5000, Bytes(300, 4));
        EXPECT_EQ(*Kept(images, 2, 5000, 300), Bytes(300, 4));
        if (release)
            images.Release();
        else
            images.Clear();
        EXPECT_EQ(images.Bytes(), 0u);
        EXPECT_FALSE(Kept(images, 2, 5000, 1));
    }
}

TEST(KeptImagesTest, APutThatOverflowsTheRoomMakesRoomAndIsKept) {
    // Room for four pages: the fifth makes room for itself, and nothing past the room is ever kept.
    TKeptImages images(Largest, 4 * 4096);
    for (std::int64_t page = 0; page < 4; ++page) images.Put(0, page * 4096, Bytes(4096, 1));
    EXPECT_EQ(images.Bytes(), 4u * 4096u);
    images.Put(0, 10 * 4096, Bytes(4096, 2));
    EXPECT_LE(images.Bytes(), 4u * 4096u);
    EXPECT_EQ(*Kept(images, 0, 10 * 4096, 4096), Bytes(4096, 2));
}

// A seeded run of puts, forgets and finds against a model of every byte put and not forgotten since: what the
// store answers is always what was put last (it may have let more go: a piece reaching into a range forgotten
// goes whole), and, with room for everything, a range just put is found whole.
TEST(KeptImagesTest, ASeededRunAnswersOnlyWhatWasPutLast) {
    for (const std::size_t limit : {std::size_t{64} << 20, std::size_t{40000}}) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        TKeptImages images(Largest, limit);
        // Each part's bytes by offset: -1 where nothing is put (every offset below lies within the model).
        std::vector<std::vector<int>> model(3, std::vector<int>(std::size_t{1} << 16, -1));
        std::mt19937 random(7);
        const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        const auto anywhere = [&] { return std::int64_t{pick(24)} * 1000 + pick(5000); };
        const auto size = [&] {
            switch (pick(4)) {
                case 0:
                    return std::size_t(1 + pick(120));
                case 1:
                    return std::size_t{4096};
                case 2:
                    return std::size_t(1 + pick(9000));
                default:
                    return std::size_t(1 + pick(3000));
            }
        };
        for (int step = 0; step < 20000; ++step) {
            const auto part = static_cast<std::uint8_t>(pick(3));
            const int what = pick(10);
            std::int64_t offset = pick(2) == 0 ? std::int64_t{pick(8)} * 4096 : anywhere();
            const std::size_t count = size();
            const std::int64_t end = offset + static_cast<std::int64_t>(count);
            std::vector<int>& bytesOf = model[part];
            const auto drop = [&](std::int64_t from, std::int64_t to) {
                to = std::min<std::int64_t>(to, static_cast<std::int64_t>(bytesOf.size()));
                std::fill(bytesOf.begin() + from, bytesOf.begin() + to, -1);
            };
            if (what < 4) {
                const auto bytes = Bytes(count, static_cast<std::uint8_t>(step));
                images.Put(part, offset, bytes);
                drop(offset, end);
                if (count <= Largest) {
                    std::copy(bytes.begin(), bytes.end(), bytesOf.begin() + offset);
                    if (limit > (std::size_t{32} << 20)) ASSERT_EQ(Kept(images, part, offset, count), bytes);
                }
            } else if (what < 5) {
                const std::int64_t to = pick(4) == 0 ? std::int64_t{1} << 40 : end;
                images.Forget(part, offset, to);
                drop(offset, to);
            } else {
                const auto found = Kept(images, part, offset, count);
                if (!found) continue;
                for (std::size_t i = 0; i < count; ++i)
                    ASSERT_EQ(int{(*found)[i]}, bytesOf[static_cast<std::size_t>(offset) + i])
                        << "step " << step;
            }
        }
    }
}

}  // namespace
