/*
 * These tests check how JournalChanges records one change's writes for each journalled file.
 * Writes are noted as byte ranges and merged by Normalise, and a zero count notes a cut that runs
 * to JournalFileLimit. Touches answers for a single byte range or for a whole file, and
 * NoteWholeFile replaces a file's ranges. Coarsen shrinks the number of ranges to fit a slot
 * without dropping any byte written. ToSlot and Add carry a change to a slot and back, where
 * several slots are joined together.
 */
#include "engine/file/JournalChanges.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using engine::JournalChanges;
using engine::JournalFileLimit;
using Ranges = std::vector<std::pair<std::int64_t, std::int64_t>>;

// Copies the ranges into plain pairs so that EXPECT_EQ can compare them with a case's list and
// print them when they differ.
Ranges RangesOf(const JournalChanges& changes, std::uint8_t part) {
    Ranges ranges;
    for (const engine::JournalRange& range : changes.Ranges(part))
        ranges.emplace_back(range.Start, range.End);
    return ranges;
}

TEST(JournalChangesTest, WritesAreNotedAsTheRangesTheyCoverMergedWhereTheyMeet) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::int64_t, std::int64_t>> writes;  // offset, count (0: a cut)
        Ranges noted;
    };
    const Case cases[] = {
        {"one write", {{100, 10}}, {{100, 110}}},
        {"writes one after another", {{0, 127}, {127, 50}, {177, 3}}, {{0, 180}}},
        {"writes apart, out of order", {{4096, 4096}, {0, 4096}, {12288, 4096}}, {{0, 8192}, {12288, 16384}}},
        {"a write within an earlier one", {{100, 50}, {120, 5}}, {{100, 150}}},
        {"a cut: everything from it on", {{500, 10}, {300, 0}}, {{300, JournalFileLimit}}},
        {"a write of nothing past a cut", {{300, 0}, {400, 0}}, {{300, JournalFileLimit}}},
    };
    // Each case starts from a fresh JournalChanges, so no range carries over from the case before.
    for (const Case& c : cases) {
        JournalChanges changes;
        for (const auto& [offset, count] : c.writes)
            changes.NoteWrite(engine::JournalIndexFile, offset, count);
        // Normalise joins ranges that meet or overlap. For example, {0,127}, {127,50} and {177,3}
        // touch end to start and become the single range [0,180).
        changes.Normalise();
        EXPECT_EQ(RangesOf(changes, engine::JournalIndexFile), c.noted) << c.name;
        // Only the index file was written, so the record file must report nothing touched.
        EXPECT_FALSE(changes.Touches(engine::JournalRecordFile)) << c.name;
        EXPECT_TRUE(changes.Touches(engine::JournalIndexFile)) << c.name;
    }
}

TEST(JournalChangesTest, TouchesAnswersForEveryByteOfTheRangeAskedAbout) {
    JournalChanges changes;
    changes.NoteWrite(engine::JournalRecordFile, 100, 10);
    struct Case {
        std::int64_t start, end;
        bool touched;
    };
    // The ranges are half-open, so the write covers [100,110). A query of 0..100 stops short of
    // byte 100, and 110..200 starts past byte 109, so neither counts as touched.
    for (const Case c : {Case{0, 100, false}, Case{0, 101, true}, Case{109, 200, true}, Case{110, 200, false},
                         Case{102, 104, true}}) {
        EXPECT_EQ(changes.Touches(engine::JournalRecordFile, c.start, c.end), c.touched)
            << c.start << ".." << c.end;
    }
    changes.NoteWholeFile(engine::JournalBlobFile);
    EXPECT_TRUE(changes.Touches(engine::JournalBlobFile, 123456, 123457));
    // A file wholly written takes no ranges.
    changes.NoteWrite(engine::JournalBlobFile, 0, 10);
    // Once the blob file is marked whole, a later write adds no range to it.
    EXPECT_TRUE(changes.Ranges(engine::JournalBlobFile).empty());
}

// A change that writes more ranges than a slot keeps gives up the gaps between its closest ranges of one
// file: never a byte it wrote, and never a file's ranges merged with another's.
TEST(JournalChangesTest, CoarseningClosesTheNarrowestGapsOfEachFileFirst) {
    JournalChanges changes;
    // Record file: slots 10 bytes apart; index file: pages far apart; large-object file: two blocks.
    for (int i = 0; i < 5; ++i) changes.NoteWrite(engine::JournalRecordFile, 1000 + 30 * i, 20);
    for (int i = 0; i < 4; ++i) changes.NoteWrite(engine::JournalIndexFile, 4096 * (1 + 10 * i), 4096);
    changes.NoteWrite(engine::JournalBlobFile, 512, 64);
    changes.NoteWrite(engine::JournalBlobFile, 1024, 64);
    // This copy is kept to check, after coarsening, that every range written is still covered.
    const JournalChanges before = changes;
    // Eleven ranges are cut down to five. The record file's 10-byte gaps close first, giving
    // [1000,1140).
    changes.Coarsen(5);
    EXPECT_EQ(RangesOf(changes, engine::JournalRecordFile), (Ranges{{1000, 1140}}));
    EXPECT_EQ(RangesOf(changes, engine::JournalIndexFile).size() +
                  RangesOf(changes, engine::JournalBlobFile).size(),
              4u);
    for (std::uint8_t part = 0; part < engine::JournalParts; ++part) {
        for (const engine::JournalRange& range : before.Ranges(part))
            EXPECT_TRUE(changes.Touches(part, range.Start, range.End));
    }
    // However small the room, each file written keeps a range.
    changes.Coarsen(1);
    // With room for one range only, each file still keeps one range. The index range runs from the
    // first page to the end of the last, which starts at 4096*31, and the blob range runs from 512
    // to 1024+64=1088.
    EXPECT_EQ(RangesOf(changes, engine::JournalIndexFile), (Ranges{{4096, 4096 * 32}}));
    EXPECT_EQ(RangesOf(changes, engine::JournalBlobFile), (Ranges{{512, 1088}}));
}

TEST(JournalChangesTest, ASlotCarriesWhatTheChangeWroteAndReadersUnionTheSlotsTheyMissed) {
    JournalChanges change;
    change.NoteWrite(engine::JournalRecordFile, 0, 127);
    change.NoteWrite(engine::JournalRecordFile, 2000, 50);
    change.NoteWholeFile(engine::JournalBlobFile);
    // ToSlot stamps the slot with the given generation, here 77.
    const engine::JournalSlot slot = change.ToSlot(77);
    EXPECT_EQ(slot.Generation, 77u);
    JournalChanges other;
    other.NoteWrite(engine::JournalIndexFile, 8192, 4096);
    const engine::JournalSlot second = other.ToSlot(78);

    JournalChanges missed;
    // Add unions the slots' ranges and whole-file marks. Normalise must run before the ranges are
    // read.
    missed.Add(slot);
    missed.Add(second);
    missed.Normalise();
    EXPECT_EQ(RangesOf(missed, engine::JournalRecordFile), (Ranges{{0, 127}, {2000, 2050}}));
    EXPECT_EQ(RangesOf(missed, engine::JournalIndexFile), (Ranges{{8192, 12288}}));
    EXPECT_TRUE(missed.WholeFile(engine::JournalBlobFile));
    EXPECT_FALSE(missed.WholeFile(engine::JournalIndexFile));
}

}  // namespace
