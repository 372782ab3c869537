#include "engine/file/JournalLayout.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/engine/support/LegacyJournal.h"

namespace {

using engine::JournalEntry;
using engine::JournalHeader;
using engine::JournalState;

std::vector<std::uint8_t> EncodedEntry(const JournalEntry& entry, const std::vector<std::uint8_t>& saved) {
    std::vector<std::uint8_t> bytes(engine::JournalEntryHeaderSize);
    engine::EncodeJournalEntry(
        entry, saved, std::span<std::uint8_t, engine::JournalEntryHeaderSize>(bytes.data(), bytes.size()));
    bytes.insert(bytes.end(), saved.begin(), saved.end());
    return bytes;
}

TEST(JournalLayoutTest, AHeaderReadsBackAndAnyDamagedByteReadsAsNothingToPutBack) {
    std::array<std::uint8_t, engine::JournalHeaderSize> bytes{};
    engine::EncodeJournalHeader({JournalState::Open, 0x1122334455667788u, 0x0102030405060708u}, bytes);
    const auto header = engine::DecodeJournalHeader(bytes);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->State, JournalState::Open);
    EXPECT_EQ(header->ChangeId, 0x1122334455667788u);
    EXPECT_EQ(header->Generation, 0x0102030405060708u);
    EXPECT_FALSE(header->Legacy);
    EXPECT_EQ(header->Size(), engine::JournalHeaderSize);
    // A first write cut short, or any damage, is "nothing to put back".
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        auto damaged = bytes;
        damaged[i] ^= 0x40;
        EXPECT_FALSE(engine::DecodeJournalHeader(damaged)) << i;
    }
    EXPECT_FALSE(engine::DecodeJournalHeader(std::span<const std::uint8_t>(bytes).first(bytes.size() - 1)));
    EXPECT_FALSE(engine::DecodeJournalHeader({}));
}

// A journal written before generations existed: its 24-byte header still reads, with its state and change.
TEST(JournalLayoutTest, AHeaderOfTheOldFormatReadsWithoutAGeneration) {
    const std::string text = enginetest::LegacyJournalHeader(1, 0x42);
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    const auto header = engine::DecodeJournalHeader(bytes);
    ASSERT_TRUE(header);
    EXPECT_TRUE(header->Legacy);
    EXPECT_EQ(header->State, JournalState::Open);
    EXPECT_EQ(header->ChangeId, 0x42u);
    EXPECT_EQ(header->Size(), engine::LegacyJournalHeaderSize);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        auto damaged = bytes;
        damaged[i] ^= 0x40;
        EXPECT_FALSE(engine::DecodeJournalHeader(damaged)) << i;
    }
}

using Slot = std::array<std::uint8_t, engine::JournalSlotSize>;

Slot EncodedSlot(const engine::JournalSlot& slot) {
    Slot bytes{};
    engine::EncodeJournalSlot(slot, bytes);
    return bytes;
}

TEST(JournalLayoutTest, ASlotReadsBackAndOneDamagedOrNeverWrittenReadsAsNothing) {
    engine::JournalSlot slot;
    slot.Generation = 0xA1A2A3A4A5A6A7A8u;
    slot.Counts = {2, engine::JournalWholeFile, 1};
    slot.Ranges[0] = {0, 127};
    slot.Ranges[1] = {4000, 4100};
    slot.Ranges[2] = {512, engine::JournalFileLimit};
    const Slot bytes = EncodedSlot(slot);
    const auto read = engine::DecodeJournalSlot(bytes);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->Generation, slot.Generation);
    EXPECT_EQ(read->Counts, slot.Counts);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(read->Ranges[i].Start, slot.Ranges[i].Start) << i;
        EXPECT_EQ(read->Ranges[i].End, slot.Ranges[i].End) << i;
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        Slot damaged = bytes;
        damaged[i] ^= 0x08;
        EXPECT_FALSE(engine::DecodeJournalSlot(damaged)) << i;
    }
    // A ring of zeros (a fresh ring's empty slots), or an open change's entries over it.
    EXPECT_FALSE(engine::DecodeJournalSlot(Slot{}));
    Slot entries{};
    entries.fill(0x5A);
    EXPECT_FALSE(engine::DecodeJournalSlot(entries));
}

// Whatever a slot says is checked before a reader drops by it: counts within the slot, ranges that are not
// empty or reversed and end within the largest file.
TEST(JournalLayoutTest, ASlotWhoseCountsOrRangesCannotBeIsRefused) {
    struct Case {
        const char* name;
        std::array<std::uint8_t, engine::JournalParts> counts;
        engine::JournalRange range;
        bool accepted;
    };
    const std::uint8_t room = static_cast<std::uint8_t>(engine::JournalSlotRanges);
    const Case cases[] = {
        {"a range", {1, 0, 0}, {10, 20}, true},
        {"the whole slot", {room, 0, 0}, {10, 20}, true},
        {"one range past the slot", {room, 1, 0}, {10, 20}, false},
        {"counts summing past the slot", {200, 200, 0}, {10, 20}, false},
        {"an empty range", {1, 0, 0}, {20, 20}, false},
        {"a reversed range", {0, 1, 0}, {20, 10}, false},
        {"a range past any file", {0, 0, 1}, {10, engine::JournalFileLimit + 1}, false},
    };
    for (const Case& c : cases) {
        engine::JournalSlot slot;
        slot.Generation = 9;
        slot.Counts = c.counts;
        slot.Ranges.fill({0, 1});
        slot.Ranges[0] = c.range;
        // Checksummed as written: the counts as they stand, the ranges that fit.
        EXPECT_EQ(engine::DecodeJournalSlot(EncodedSlot(slot)).has_value(), c.accepted) << c.name;
    }
}

TEST(JournalLayoutTest, AnEntryReadsBackOnlyWholeChecksummedWithinItsLengthAndOfItsChange) {
    const JournalEntry entry{7, 1, 0, 4096, 3};
    const std::vector<std::uint8_t> bytes = EncodedEntry(entry, {1, 2, 3});
    const auto read = engine::DecodeJournalEntry(bytes, 7);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->Part, 1);
    EXPECT_EQ(read->StartLength, 0);
    EXPECT_EQ(read->Offset, 4096);
    EXPECT_EQ(read->Count, 3u);
    // Another change's entry, left further on by a longer change before this one.
    EXPECT_FALSE(engine::DecodeJournalEntry(bytes, 8));
    // An entry cut short: its saved bytes or its header do not all fit in the journal.
    EXPECT_FALSE(engine::DecodeJournalEntry(std::span<const std::uint8_t>(bytes).first(bytes.size() - 1), 7));
    EXPECT_FALSE(engine::DecodeJournalEntry(std::span<const std::uint8_t>(bytes).first(10), 7));
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        auto damaged = bytes;
        damaged[i] ^= 0x01;
        EXPECT_FALSE(engine::DecodeJournalEntry(damaged, 7)) << i;
    }
    // The file must be one of the table's, what it names must fit in a file, and an entry is either a length
    // or saved bytes.
    EXPECT_FALSE(engine::DecodeJournalEntry(EncodedEntry({7, 3, 8192, 0, 0}, {}), 7));
    EXPECT_FALSE(engine::DecodeJournalEntry(EncodedEntry({7, 0, 0, 0x7FFFFFFE, 3}, {1, 2, 3}), 7));
    EXPECT_FALSE(engine::DecodeJournalEntry(EncodedEntry({7, 0, 4097, 4096, 3}, {1, 2, 3}), 7));
    EXPECT_FALSE(engine::DecodeJournalEntry(EncodedEntry({7, 0, -1, 0, 0}, {}), 7));
    EXPECT_FALSE(engine::DecodeJournalEntry(EncodedEntry({7, 0, 0x80000000, 0, 0}, {}), 7));
    const auto length = engine::DecodeJournalEntry(EncodedEntry({7, 2, 8192, 0, 0}, {}), 7);
    ASSERT_TRUE(length);
    EXPECT_EQ(length->StartLength, 8192);
}

}  // namespace
