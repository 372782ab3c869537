#include "engine/file/Journal.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/file/JournalChanges.h"
#include "engine/os/PosixFile.h"
#include "tests/engine/support/LegacyJournal.h"
#include "tests/engine/support/TempDirectory.h"

namespace {

namespace fs = std::filesystem;
using engine::TFileHandler;
using engine::TJournal;

std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Where the entries of the journal's open change end.
std::size_t EntriesEnd(const std::string& journal) {
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(journal.data()),
                                              journal.size());
    const auto header = engine::DecodeJournalHeader(bytes);
    if (!header) return 0;
    std::size_t at = header->Size();
    while (const auto entry = engine::DecodeJournalEntry(bytes.subspan(at), header->ChangeId))
        at += engine::JournalEntryHeaderSize + entry->Count;
    return at;
}

// What the ring says changes since the generation wrote, file by file; "none" when it cannot tell.
std::string Missed(const TJournal& journal, std::uint64_t since) {
    engine::JournalChanges changes;
    if (!journal.ChangesSince(since, changes)) return "none";
    changes.Normalise();
    std::string text;
    for (std::uint8_t part = 0; part < engine::JournalParts; ++part) {
        text += "[";
        if (changes.WholeFile(part)) text += "all";
        for (const engine::JournalRange& range : changes.Ranges(part)) {
            text += " " + std::to_string(range.Start) + "-" +
                    (range.End == engine::JournalFileLimit ? std::string("end") : std::to_string(range.End));
        }
        text += "]";
    }
    return text;
}

void Put(TFileHandler& file, std::int64_t offset, const std::string& bytes) {
    file.Seek(offset, 0);
    file.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

std::string ReadBack(TFileHandler& file, std::int64_t offset, std::int32_t count) {
    std::string bytes(static_cast<std::size_t>(count), '?');
    file.Seek(offset, 0);
    bytes.resize(static_cast<std::size_t>(file.Read(bytes.data(), count, true)));
    return bytes;
}

void CutTo(TFileHandler& file, std::int64_t length) {
    file.Seek(length, 0);
    file.Write(nullptr, 0);
}

// A guarded file whose positioned reads the tests make, kept for the journal or read ahead.
class ReadingFile : public TFileHandler {
public:
    using TFileHandler::ReadAheadAt;
    using TFileHandler::ReadAt;
    using TFileHandler::ReadCachedAt;
};

// Two files ("t.DAT", "t.IDX") guarded by the journal "t.JNL", all opened exclusively.
class JournalTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFile("t.DAT", "0123456789");
        WriteFile("t.IDX", "abcdefghij");
        engine::ReserveNewFile("t.JNL");
        for (TFileHandler* file :
             {static_cast<TFileHandler*>(&data_), &index_, static_cast<TFileHandler*>(&journal_)}) {
            file->SetExclusive(true);
        }
        data_.SetFileName("t.DAT");
        index_.SetFileName("t.IDX");
        journal_.SetFileName("t.DAT");
        data_.Open();
        index_.Open();
        journal_.Open();
        journal_.Guard({&data_, &index_, nullptr});
        journal_.HoldChanges(true);
    }

    // Every kind of write: overwrites (one twice), an append, a cut and a lengthening.
    void Change() {
        Put(data_, 2, "XY");
        Put(data_, 3, "ZZZ");
        Put(data_, 10, "appended");
        CutTo(index_, 4);
        Put(index_, 6, "!!");
        CutTo(data_, 20);
    }

    // What a rollback leaves of "t.DAT" after a read of bytes 2..5 (kept, or read ahead), another program's
    // write of them that nobody checked for, and this handle's change of them.
    std::string PutBackAfterRead(bool readAhead) {
        std::array<char, 4> read{};
        if (readAhead) {
            data_.ReadAheadAt(2, read.data(), 4, false);
        } else {
            data_.ReadAt(2, read.data(), 4);
        }
        WriteFile("t.DAT", "01ab456789");
        Put(data_, 2, "WXYZ");
        journal_.Spill();
        journal_.RollBack();
        return Contents("t.DAT");
    }

    enginetest::TempDirectory directory_;
    ReadingFile data_;
    TFileHandler index_;
    TJournal journal_;
};

TEST_F(JournalTest, TheJournalNamesItselfAfterTheTable) {
    EXPECT_EQ(engine::JournalFileName("dir/t.DAT"), "dir/t.JNL");
    EXPECT_EQ(journal_.FileName(), "t.JNL");
}

TEST_F(JournalTest, WritesWaitUntilAGuardedFileIsLookedAtAndTheJournalHoldsWhatTheyOverwrite) {
    Change();
    EXPECT_EQ(Contents("t.DAT"), "0123456789");
    EXPECT_FALSE(journal_.Hot());
    EXPECT_EQ(index_.GetSize(), 8);
    EXPECT_EQ(Contents("t.DAT"), std::string("01XZZZ6789appended") + std::string(2, '\0'));
    EXPECT_TRUE(journal_.Hot());
}

// A read's bytes are what a later change of them saves, so the change reads nothing again; a read-ahead keeps
// nothing, and the change saves what the file holds when it is made.
TEST_F(JournalTest, AChangeSavesTheBytesAReadFound) {
    EXPECT_EQ(PutBackAfterRead(false), "0123456789");
}

TEST_F(JournalTest, AChangeAfterAReadAheadSavesWhatTheFileHolds) {
    EXPECT_EQ(PutBackAfterRead(true), "01ab456789");
}

// A journal told to keep nothing saves what the file holds when the change is made, whatever the handle read
// or wrote before, and drops what it kept when told.
TEST_F(JournalTest, AJournalThatKeepsNothingSavesWhatTheFileHolds) {
    struct Case {
        const char* name;
        // Done to "t.DAT" before another program's write of bytes 2..3 that nobody checked for.
        std::function<void()> before;
    };
    const std::vector<Case> cases = {
        {"a read while keeping nothing",
         [&] {
             journal_.KeepImages(false);
             ReadBack(data_, 0, 10);
         }},
        {"a read kept, then keeping stopped",
         [&] {
             ReadBack(data_, 0, 10);
             journal_.KeepImages(false);
         }},
        {"a finished change of the same bytes while keeping nothing",
         [&] {
             journal_.KeepImages(false);
             Put(data_, 2, "2345");
             journal_.Finish();
         }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        WriteFile("t.DAT", "0123456789");
        journal_.ForgetImages();
        journal_.KeepImages(true);
        test.before();
        WriteFile("t.DAT", "01ab456789");
        Put(data_, 2, "WXYZ");
        journal_.Spill();
        journal_.RollBack();
        EXPECT_EQ(Contents("t.DAT"), "01ab456789");
    }
}

// A cache's read of bytes the handle keeps whole is answered from them, as the file held them when the handle
// last read or wrote them; anything else reaches the file. Another program's write that nobody checked for
// ("01ab456789") shows which of the two answered.
TEST_F(JournalTest, ACachedReadOfKeptBytesIsAnsweredFromThemAndAnyOtherFromTheFile) {
    struct Case {
        const char* name;
        // Done to "t.DAT" ("0123456789") before the other program's write.
        std::function<void()> before;
        std::int64_t offset;
        std::int32_t count;
        std::string expected;
    };
    const auto read = [&](std::int64_t offset, std::int32_t count) {
        std::string bytes(static_cast<std::size_t>(count), '?');
        data_.ReadAt(offset, bytes.data(), count);
    };
    const std::vector<Case> cases = {
        {"within one read kept", [&] { read(0, 10); }, 2, 3, "234"},
        {"across two reads kept one after another",
         [&] {
             read(0, 3);
             read(3, 7);
         },
         1, 4, "1234"},
        {"a finished write of the handle's own",
         [&] {
             Put(data_, 2, "WX");
             journal_.Finish();
         },
         2, 2, "WX"},
        {"reaching past what is kept", [&] { read(0, 3); }, 1, 4, "1ab4"},
        {"read ahead, which keeps nothing",
         [&] { data_.ReadAheadAt(0, std::string(10, '?').data(), 10, false); }, 2, 3, "ab4"},
        {"kept, then forgotten",
         [&] {
             read(0, 10);
             journal_.ForgetImages();
         },
         2, 3, "ab4"},
        {"kept, then forgotten as another program's change",
         [&] {
             read(0, 10);
             engine::JournalChanges changes;
             changes.NoteWrite(0, 3, 1);
             journal_.Forget(changes);
         },
         2, 3, "ab4"},
        {"kept, with a write of the file waiting",
         [&] {
             read(0, 10);
             Put(data_, 5, "Q");
         },
         2, 4, "ab4Q"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        journal_.RollBack();
        WriteFile("t.DAT", "0123456789");
        journal_.ForgetImages();
        test.before();
        WriteFile("t.DAT", "01ab456789");
        std::string bytes(static_cast<std::size_t>(test.count), '?');
        EXPECT_EQ(data_.ReadCachedAt(test.offset, bytes.data(), test.count, false), test.count);
        EXPECT_EQ(bytes, test.expected);
        EXPECT_EQ(data_.Seek(0, 1), test.offset + test.count);
    }
}

TEST_F(JournalTest, ARollBackPutsBackEveryByteAndLength) {
    Change();
    journal_.Spill();
    EXPECT_TRUE(journal_.Hot());
    journal_.RollBack();
    EXPECT_FALSE(journal_.Hot());
    EXPECT_EQ(Contents("t.DAT"), "0123456789");
    EXPECT_EQ(Contents("t.IDX"), "abcdefghij");
}

TEST_F(JournalTest, AFinishedChangeStaysAndHoldsNothingToPutBack) {
    Change();
    journal_.Finish();
    EXPECT_FALSE(journal_.Hot());
    EXPECT_FALSE(journal_.PutBack({&data_, &index_, nullptr}));
    EXPECT_EQ(Contents("t.DAT"), std::string("01XZZZ6789appended") + std::string(2, '\0'));
    EXPECT_EQ(Contents("t.IDX"), std::string("abcd") + std::string(2, '\0') + "!!");
}

// The mark is the change's last write: when it fails, the files hold the whole change while the journal still
// calls it open. It is never taken for done: it can only be put back, and is.
TEST_F(JournalTest, AChangeWhoseMarkFailsStaysOpenToBePutBack) {
    Change();
    // The first journal write saves the batch, the second marks it whole.
    ASSERT_TRUE(engine::ArmIoFault(engine::IoCall::Write, "t.JNL", 2, EIO));
    EXPECT_ANY_THROW(journal_.Finish());
    EXPECT_TRUE(engine::IoFaultFired());
    engine::DisarmIoFault();
    EXPECT_TRUE(journal_.ChangeBroken());
    EXPECT_TRUE(journal_.Hot());
    journal_.RollBack();
    EXPECT_FALSE(journal_.ChangeOpen());
    EXPECT_FALSE(journal_.Hot());
    EXPECT_EQ(Contents("t.DAT"), "0123456789");
    EXPECT_EQ(Contents("t.IDX"), "abcdefghij");
}

TEST_F(JournalTest, AChangeLeftOpenIsPutBackByAnotherJournalOfTheTable) {
    Change();
    journal_.Spill();
    // The program that made it is gone; the files are opened anew.
    journal_.Unguard();
    journal_.Close();
    data_.Close();
    index_.Close();
    TJournal other;
    other.SetFileName("t.DAT");
    other.Open();
    TFileHandler data;
    TFileHandler index;
    data.SetFileName("t.DAT");
    index.SetFileName("t.IDX");
    data.Open();
    index.Open();
    ASSERT_TRUE(other.Hot());
    EXPECT_TRUE(other.PutBack({&data, &index, nullptr}));
    EXPECT_FALSE(other.Hot());
    // Another program's put-back knows nothing of the ring the change's entries wrote over.
    const engine::JournalLook after = other.Look(true);
    ASSERT_EQ(after.Condition, engine::JournalCondition::Finished);
    EXPECT_EQ(Missed(other, after.Generation - 1), "[all][all][all]");
    EXPECT_EQ(Missed(other, after.Generation - 2), "none");
    EXPECT_EQ(Contents("t.DAT"), "0123456789");
    EXPECT_EQ(Contents("t.IDX"), "abcdefghij");
}

TEST_F(JournalTest, OnlyTheEntriesBeforeOneCutShortArePutBack) {
    Put(data_, 0, "AA");
    journal_.Spill();
    // The second batch's journal write fails: its data writes never happen, and the journal holds part of it.
    ASSERT_TRUE(engine::ArmIoFault(engine::IoCall::Write, "t.JNL", 1, EIO));
    Put(data_, 5, "BB");
    EXPECT_ANY_THROW(journal_.Spill());
    engine::DisarmIoFault();
    {
        std::fstream journal("t.JNL", std::ios::in | std::ios::out | std::ios::binary | std::ios::ate);
        journal << "partial entry";
    }
    journal_.RollBack();
    EXPECT_EQ(Contents("t.DAT"), "0123456789");
}

TEST_F(JournalTest, EntriesOfAnEarlierLongerChangeAreNeverTakenForTheOpenOnes) {
    Put(data_, 0, "first change, long");
    journal_.Finish();
    const std::string afterFirst = Contents("t.DAT");
    Put(data_, 0, "2");
    journal_.Spill();
    journal_.RollBack();
    EXPECT_EQ(Contents("t.DAT"), afterFirst);
}

TEST_F(JournalTest, WithoutHoldingEachWriteIsAChangeOfItsOwn) {
    journal_.HoldChanges(false);
    Put(data_, 0, "AA");
    EXPECT_FALSE(journal_.ChangeOpen());
    EXPECT_FALSE(journal_.Hot());
    journal_.RollBack();
    EXPECT_EQ(Contents("t.DAT"), "AA23456789");
}

TEST_F(JournalTest, AWriteSavesOnlyTheRunsItChangesAndPutsThemAllBack) {
    // A page whose write changes a few bytes here and there, as a counter and a slot far apart in it.
    const std::string page(4096, 'p');
    Put(data_, 0, page);
    journal_.Finish();
    std::string changed = page;
    changed[3] = 'A';
    changed[9] = 'B';
    changed.replace(2000, 5, "CCCCC");
    changed[4095] = 'D';
    Put(data_, 0, changed);
    // A second write of the change over bytes the first left as they were, and over bytes it changed.
    Put(data_, 1000, "E");
    Put(data_, 2002, "F");
    journal_.Spill();
    EXPECT_EQ(Contents("t.DAT"), [&] {
        std::string after = changed;
        after[1000] = 'E';
        after[2002] = 'F';
        return after;
    }());
    // A few entries of a few bytes each, far from the page's size.
    EXPECT_LT(EntriesEnd(Contents("t.JNL")), 512u);
    journal_.RollBack();
    EXPECT_EQ(Contents("t.DAT"), page);
}

TEST_F(JournalTest, ALengthLearntInAnEarlierChangeIsTheOnePutBack) {
    struct Case {
        const char* name;
        std::function<void(TJournal&, TFileHandler&)> earlier;
        // Another program's writes between the changes, which the journal is told of.
        bool outsideWrite;
    };
    const std::vector<Case> cases = {
        {"an append", [](TJournal&, TFileHandler& data) { Put(data, 10, "more"); }, false},
        {"a cut", [](TJournal&, TFileHandler& data) { CutTo(data, 6); }, false},
        {"a lengthening", [](TJournal&, TFileHandler& data) { CutTo(data, 30); }, false},
        {"a read only", [](TJournal&, TFileHandler& data) { data.GetSize(); }, false},
        {"an append, then another program's", [](TJournal&, TFileHandler& data) { Put(data, 10, "more"); },
         true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        WriteFile("t.DAT", "0123456789");
        journal_.ForgetImages();
        test.earlier(journal_, data_);
        journal_.Finish();
        if (test.outsideWrite) {
            std::ofstream("t.DAT", std::ios::binary | std::ios::app) << "outside";
            journal_.ForgetImages();
        }
        const std::string before = Contents("t.DAT");
        const auto length = static_cast<std::int64_t>(before.size());
        Put(data_, length, "appended");
        Put(data_, length + 20, "past");
        journal_.Spill();
        ASSERT_EQ(static_cast<std::int64_t>(Contents("t.DAT").size()), length + 24);
        journal_.RollBack();
        EXPECT_EQ(Contents("t.DAT"), before);
    }
}

TEST_F(JournalTest, AWriteLeavingAGapBeforeItsBytesPutsBackTheLengthBeforeTheGap) {
    Put(data_, 16, "past the end");
    journal_.Spill();
    ASSERT_EQ(Contents("t.DAT").size(), 28u);
    journal_.RollBack();
    EXPECT_EQ(Contents("t.DAT"), "0123456789");
}

TEST_F(JournalTest, EachChangeMovesTheGenerationOnByOneAndTheRingTellsWhatItWrote) {
    // A journal that has never held a change tells nothing.
    EXPECT_EQ(journal_.Look(true).Condition, engine::JournalCondition::None);
    Put(data_, 2, "XY");
    journal_.Finish();
    const engine::JournalLook first = journal_.Look(true);
    ASSERT_EQ(first.Condition, engine::JournalCondition::Finished);
    Put(index_, 6, "!!");
    CutTo(data_, 20);
    Put(data_, 4, "Z");
    journal_.Finish();
    const engine::JournalLook second = journal_.Look(true);
    ASSERT_EQ(second.Condition, engine::JournalCondition::Finished);
    EXPECT_EQ(second.Generation, first.Generation + 1);
    EXPECT_EQ(Missed(journal_, second.Generation), "[][][]");
    EXPECT_EQ(Missed(journal_, first.Generation), "[ 4-5 20-end][ 6-8][]");
    EXPECT_EQ(Missed(journal_, first.Generation - 1), "[ 2-5 20-end][ 6-8][]");
    // Before the first change the journal knew of, or a generation it never had.
    EXPECT_EQ(Missed(journal_, first.Generation - 2), "none");
    EXPECT_EQ(Missed(journal_, second.Generation + 1), "none");
    // A change that wrote nothing moves nothing.
    journal_.Finish();
    EXPECT_EQ(journal_.Look(true).Generation, second.Generation);
}

TEST_F(JournalTest, TheRingTellsTheLastChangesOnly) {
    Put(data_, 0, "A");
    journal_.Finish();
    const std::uint64_t first = journal_.Look(true).Generation;
    for (std::size_t i = 0; i <= engine::JournalRingSlots; ++i) {
        Put(data_, 0, std::string(1, static_cast<char>('a' + i)));
        journal_.Finish();
    }
    const std::uint64_t last = journal_.Look(true).Generation;
    ASSERT_EQ(last, first + engine::JournalRingSlots + 1);
    EXPECT_EQ(Missed(journal_, first), "none");
    EXPECT_NE(Missed(journal_, first + 1), "none");
}

// The slots and the header are checked whenever they are read: what fails tells nothing, never less than
// was written.
TEST_F(JournalTest, ADamagedSlotOrHeaderTellsNothing) {
    for (int i = 0; i < 3; ++i) {
        Put(data_, i, "Q");
        journal_.Finish();
    }
    const std::uint64_t generation = journal_.Look(true).Generation;
    // The second slot, the change before the last.
    {
        std::fstream journal("t.JNL", std::ios::in | std::ios::out | std::ios::binary);
        journal.seekp(static_cast<std::streamoff>(engine::JournalHeaderSize + engine::JournalSlotSize + 20));
        journal.put('\x7F');
    }
    // The handle that wrote the ring finds the header it wrote, so nothing was marked whole since: it tells
    // what it wrote, which is all that changed.
    ASSERT_EQ(journal_.Look(true).Condition, engine::JournalCondition::Finished);
    EXPECT_EQ(Missed(journal_, generation - 2), "[ 1-3][][]");
    // Guarding the table's files anew (the table opened again), it holds no ring: it reads the file's and
    // finds the slot damaged.
    journal_.Unguard();
    journal_.Guard({&data_, &index_, nullptr});
    ASSERT_EQ(journal_.Look(true).Condition, engine::JournalCondition::Finished);
    EXPECT_EQ(Missed(journal_, generation - 1), "[ 2-3][][]");
    EXPECT_EQ(Missed(journal_, generation - 2), "none");
    {
        std::fstream journal("t.JNL", std::ios::in | std::ios::out | std::ios::binary);
        journal.seekp(21);
        journal.put('\x7F');
    }
    EXPECT_EQ(journal_.Look(true).Condition, engine::JournalCondition::Damaged);
    EXPECT_EQ(Missed(journal_, generation - 1), "none");
    // The next change starts a generation nobody can have seen, with a ring of its own change only.
    Put(data_, 5, "R");
    journal_.Finish();
    const engine::JournalLook fresh = journal_.Look(true);
    ASSERT_EQ(fresh.Condition, engine::JournalCondition::Finished);
    EXPECT_NE(fresh.Generation, generation + 1);
    EXPECT_EQ(Missed(journal_, fresh.Generation - 1), "[ 5-6][][]");
    EXPECT_EQ(Missed(journal_, fresh.Generation - 2), "none");
}

// A change put back, by the program that made it or by another, leaves the files as they were; the
// journal calls it a change of every file all the same.
TEST_F(JournalTest, APutBackMovesTheGenerationOnAsAChangeOfEveryFile) {
    Put(data_, 0, "A");
    journal_.Finish();
    const std::uint64_t before = journal_.Look(true).Generation;
    Change();
    journal_.Spill();
    EXPECT_EQ(journal_.Look(false).Condition, engine::JournalCondition::Hot);
    journal_.RollBack();
    const engine::JournalLook after = journal_.Look(true);
    ASSERT_EQ(after.Condition, engine::JournalCondition::Finished);
    EXPECT_EQ(after.Generation, before + 1);
    EXPECT_EQ(Missed(journal_, before), "[all][all][all]");
    // The program that rolled back its own change kept the ring: the changes before it are still told.
    EXPECT_EQ(Missed(journal_, before - 1), "[all][all][all]");
    // A change rolled back before any byte reached the files is no change.
    Put(data_, 0, "B");
    journal_.RollBack();
    EXPECT_EQ(journal_.Look(true).Generation, before + 1);
    EXPECT_EQ(Contents("t.DAT"), "A123456789");
}

// A journal written before generations existed: finished, it tells nothing; open, its change is put back
// from its entries after its 24-byte header, and the journal goes on in the current format.
TEST_F(JournalTest, AJournalOfTheOldFormatIsReadAndItsOpenChangeIsPutBack) {
    journal_.Close();
    WriteFile("t.JNL", enginetest::LegacyJournalHeader(0, 5));
    journal_.Open();
    EXPECT_EQ(journal_.Look(true).Condition, engine::JournalCondition::None);
    // The old program saved "23" at offset 2 of the record file and overwrote it, then was killed.
    journal_.Close();
    WriteFile("t.JNL", enginetest::LegacyJournalHeader(1, 7) +
                           enginetest::LegacyJournalEntry(7, engine::JournalRecordFile, 2, "23"));
    WriteFile("t.DAT", "01XY456789");
    journal_.Open();
    EXPECT_EQ(journal_.Look(true).Condition, engine::JournalCondition::Hot);
    EXPECT_TRUE(journal_.Hot());
    EXPECT_TRUE(journal_.PutBack({&data_, &index_, nullptr}));
    EXPECT_EQ(Contents("t.DAT"), "0123456789");
    const engine::JournalLook after = journal_.Look(true);
    EXPECT_EQ(after.Condition, engine::JournalCondition::Finished);
    EXPECT_EQ(Missed(journal_, after.Generation - 1), "[all][all][all]");
}

}  // namespace

// A read sees every write taken before it, whether it is answered from a waiting write alone or from the file
// with the waiting writes laid over it; the writes go on waiting, and the change still puts back whole.
TEST_F(JournalTest, AReadSeesTheWritesTakenBeforeIt) {
    struct Case {
        const char* name;
        std::function<void(TFileHandler&)> writes;
        std::int64_t offset;
        std::int32_t count;
        std::string seen;
    };
    const std::vector<Case> cases = {
        {"within one waiting write", [](TFileHandler& f) { Put(f, 2, "WXYZ"); }, 3, 2, "XY"},
        {"within the latest of two",
         [](TFileHandler& f) {
             Put(f, 2, "AB");
             Put(f, 1, "CDEF");
         },
         2, 2, "DE"},
        {"beside the waiting writes", [](TFileHandler& f) { Put(f, 2, "XY"); }, 6, 3, "678"},
        {"over a waiting write and beyond it", [](TFileHandler& f) { Put(f, 2, "XY"); }, 1, 3, "1XY"},
        {"over an earlier write the latest holds part of",
         [](TFileHandler& f) {
             Put(f, 0, "ABCDEF");
             Put(f, 2, "x");
         },
         1, 3, "BxD"},
        {"past the end, before a write past it", [](TFileHandler& f) { Put(f, 16, "ab"); }, 10, 8,
         std::string(6, '\0') + "ab"},
        {"past a waiting cut", [](TFileHandler& f) { CutTo(f, 5); }, 4, 3, "4"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        WriteFile("t.DAT", "0123456789");
        journal_.ForgetImages();
        test.writes(data_);
        EXPECT_EQ(ReadBack(data_, test.offset, test.count), test.seen);
        EXPECT_EQ(Contents("t.DAT"), "0123456789");
        journal_.Spill();
        journal_.RollBack();
        EXPECT_EQ(Contents("t.DAT"), "0123456789");
    }
}

// Reads made while writes wait find what the same reads find once the writes are made: every read of a grid
// over the file and past its end, after overlapping writes, cuts below and within the reads, lengthenings,
// and writes past the end. Nothing is written to the file until the Spill.
TEST_F(JournalTest, AReadWithWritesWaitingFindsWhatTheFileWillHold) {
    struct Case {
        const char* name;
        std::function<void(TFileHandler&)> writes;
    };
    const std::vector<Case> cases = {
        {"one overlapping write", [](TFileHandler& f) { Put(f, 3, "abc"); }},
        {"writes overwriting each other",
         [](TFileHandler& f) {
             Put(f, 1, "abcdef");
             Put(f, 4, "XY");
             Put(f, 0, "pq");
             Put(f, 5, "Z");
         }},
        {"a cut below the reads, then nothing", [](TFileHandler& f) { CutTo(f, 2); }},
        {"a write, then a cut through it, then a write past the cut",
         [](TFileHandler& f) {
             Put(f, 2, "abcdef");
             CutTo(f, 5);
             Put(f, 9, "xy");
         }},
        {"a cut to nothing, then writes",
         [](TFileHandler& f) {
             CutTo(f, 0);
             Put(f, 3, "abc");
         }},
        {"a lengthening", [](TFileHandler& f) { CutTo(f, 16); }},
        {"a lengthening, then a write within it",
         [](TFileHandler& f) {
             CutTo(f, 14);
             Put(f, 12, "ab");
         }},
        {"a write past the end", [](TFileHandler& f) { Put(f, 15, "far"); }},
        {"a write past the end, then a cut within the gap",
         [](TFileHandler& f) {
             Put(f, 15, "far");
             Put(f, 8, "ZZ");
             CutTo(f, 13);
         }},
        {"an append, then a cut below the old end, then a lengthening",
         [](TFileHandler& f) {
             Put(f, 10, "abcdef");
             CutTo(f, 7);
             CutTo(f, 12);
         }},
    };
    constexpr std::int32_t ReadsEnd = 22;
    const auto readAll = [&]() {
        std::vector<std::string> seen;
        for (std::int32_t offset = 0; offset < ReadsEnd; ++offset) {
            for (std::int32_t count = 1; offset + count <= ReadsEnd; ++count)
                seen.push_back(ReadBack(data_, offset, count));
        }
        return seen;
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        WriteFile("t.DAT", "0123456789");
        journal_.ForgetImages();
        test.writes(data_);
        const std::vector<std::string> waiting = readAll();
        ASSERT_EQ(Contents("t.DAT"), "0123456789");
        journal_.Spill();
        const std::vector<std::string> made = readAll();
        ASSERT_EQ(waiting.size(), made.size());
        for (std::size_t i = 0; i < made.size(); ++i) EXPECT_EQ(waiting[i], made[i]) << "read " << i;
        // What the reads found while the writes waited was not kept as the file's: the change puts back
        // whole.
        journal_.RollBack();
        EXPECT_EQ(Contents("t.DAT"), "0123456789");
    }
}

// Under the change's hold, the size the handle learnt moves on with the writes taken, which go on waiting;
// the length put back is the one the change began with.
TEST_F(JournalTest, TheSizeWithWritesWaitingIsTheOneTheyWillMake) {
    struct Case {
        const char* name;
        std::function<void(TFileHandler&)> writes;
        std::int64_t size;
    };
    const std::vector<Case> cases = {
        {"an append", [](TFileHandler& f) { Put(f, 10, "abc"); }, 13},
        {"a write within", [](TFileHandler& f) { Put(f, 3, "abc"); }, 10},
        {"a write past the end", [](TFileHandler& f) { Put(f, 20, "ab"); }, 22},
        {"a cut", [](TFileHandler& f) { CutTo(f, 4); }, 4},
        {"an append, then a cut",
         [](TFileHandler& f) {
             Put(f, 10, "abc");
             CutTo(f, 7);
         },
         7},
        {"a cut, then an append",
         [](TFileHandler& f) {
             CutTo(f, 4);
             Put(f, 6, "ab");
         },
         8},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        WriteFile("t.DAT", "0123456789");
        journal_.ForgetImages();
        // Not known yet: the file is asked.
        EXPECT_EQ(data_.GetSize(), 10);
        test.writes(data_);
        EXPECT_EQ(data_.GetSize(), test.size);
        EXPECT_EQ(Contents("t.DAT"), "0123456789");
        journal_.Spill();
        EXPECT_EQ(static_cast<std::int64_t>(Contents("t.DAT").size()), test.size);
        journal_.RollBack();
        EXPECT_EQ(Contents("t.DAT"), "0123456789");
    }
}

// Pages read one by one and written back as one run, from within the first to within the last: what the run
// overwrites is saved from the pages kept, and put back byte for byte.
TEST_F(JournalTest, PagesReadOneByOneAndWrittenTogetherPutBackWhole) {
    constexpr std::int32_t PageSize = 4096;
    std::string pages;
    for (char fill : {'a', 'b', 'c', 'd'}) pages += std::string(PageSize, fill);
    WriteFile("t.DAT", pages);
    journal_.ForgetImages();
    for (std::int32_t page = 0; page < 4; ++page) ReadBack(data_, page * PageSize, PageSize);
    std::string run = pages.substr(100, 3 * PageSize);
    for (std::size_t i = 0; i < run.size(); i += 1000) run[i] = '!';
    Put(data_, 100, run);
    journal_.Spill();
    ASSERT_EQ(Contents("t.DAT"), pages.substr(0, 100) + run + pages.substr(100 + run.size()));
    journal_.RollBack();
    EXPECT_EQ(Contents("t.DAT"), pages);
}

// Among many writes waiting (enough that a read finds them by the blocks they touch), reads of every size
// find what the file will hold: a seeded run of writes of up to two blocks, within the file and past its end,
// interleaved with reads within blocks, across them and past the end; then the same with a cut and a
// lengthening waiting for the file (every write walked), and with a cut waiting for the other file only.
TEST_F(JournalTest, AReadAmongManyWaitingWritesFindsWhatTheFileWillHold) {
    constexpr std::int64_t Block = 4096;
    constexpr std::int64_t Start = 6 * Block;
    enum class Cut { None, ThisFile, OtherFile };
    for (const Cut cut : {Cut::None, Cut::ThisFile, Cut::OtherFile}) {
        SCOPED_TRACE(static_cast<int>(cut));
        std::mt19937 random(11);
        std::string model(static_cast<std::size_t>(Start), '\0');
        for (std::size_t i = 0; i < model.size(); ++i) model[i] = static_cast<char>('a' + i % 26);
        WriteFile("t.DAT", model);
        journal_.ForgetImages();
        const auto below = [&](std::int64_t n) {
            return std::uniform_int_distribution<std::int64_t>(0, n - 1)(random);
        };
        for (int step = 0; step < 400; ++step) {
            if (step == 150 && cut == Cut::ThisFile) {
                CutTo(data_, 3 * Block + 5);
                model.resize(3 * Block + 5);
                CutTo(data_, 5 * Block);
                model.resize(5 * Block, '\0');
            }
            if (step == 150 && cut == Cut::OtherFile) CutTo(index_, 3);
            if (step % 3 != 2) {
                // Mostly records and pages within the file; now and then one reaching past its end.
                const std::int64_t count = 1 + below(step % 7 == 0 ? 2 * Block : 300);
                const std::int64_t at = step % 11 == 0 ? Start + below(3 * Block) : below(Start);
                std::string bytes(static_cast<std::size_t>(count), '\0');
                for (char& c : bytes) c = static_cast<char>('A' + below(26));
                Put(data_, at, bytes);
                if (model.size() < static_cast<std::size_t>(at + count)) model.resize(at + count, '\0');
                model.replace(static_cast<std::size_t>(at), bytes.size(), bytes);
            } else {
                for (int read = 0; read < 6; ++read) {
                    const std::int64_t offset = below(static_cast<std::int64_t>(model.size()) + 100);
                    const auto count = static_cast<std::int32_t>(1 + below(read == 0 ? 3 * Block : 200));
                    const std::string expected = offset >= static_cast<std::int64_t>(model.size())
                                                     ? std::string()
                                                     : model.substr(offset, count);
                    ASSERT_EQ(ReadBack(data_, offset, count), expected)
                        << "step " << step << " at " << offset;
                }
            }
        }
        journal_.Spill();
        ASSERT_EQ(Contents("t.DAT"), model);
        journal_.RollBack();
    }
}
