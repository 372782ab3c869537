#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/base/EngineErrorCodes.h"
#include "engine/file/JournalLayout.h"
#include "engine/file/SharedFileLock.h"
#include "engine/index/PageCache.h"
#include "engine/os/PosixFile.h"
#include "engine/table/ChangeUnit.h"
#include "engine/table/DataFile.h"
#include "engine/table/ReadGuard.h"
#include "tests/engine/support/LegacyJournal.h"
#include "tests/engine/support/RawTableFile.h"
#include "tests/engine/support/RecordImages.h"
#include "tests/engine/support/RecordTestTable.h"
#include "tests/engine/support/TableFixture.h"

namespace {

using namespace enginetest;
using engine::RecordPin;
using engine::SlotNumber;

// A memo table "t" of ten records, the last with a memo of several blocks at the block offset the fixture
// keeps; and handles that give up a lock at once instead of retrying for seconds.
class TableLocksTest : public TableTest {
protected:
    void SetUp() override { CreateTenRecordMemoTable("t", Pattern(2000)); }

    static void Open(engine::TDataFile& table, bool exclusive = false) {
        table.SetFileName("t");
        table.SetExclusive(exclusive);
        const engine::LockRetryPolicy atOnce{0, [](auto) {}, {}};
        table.IndexFile().Locks().SetRetryPolicy(atOnce);
        table.BlobFile().Locks().SetRetryPolicy(atOnce);
        table.Open();
    }

    // Loads records 1 and 5, the root page and the memo's first block into the handle's caches, under a
    // read of its own.
    static void Warm(engine::TDataFile& table) {
        // A cursor without a position is taken up again without a read: what is cached after a check is
        // what the check kept.
        table.IndexFile().ClearPosition();
        engine::TReadGuard read(table);
        RecordPin record;
        ASSERT_TRUE(table.GetRecord(SlotNumber(5), false, false, engine::ReadForward, record));
        ASSERT_TRUE(table.GetRecord(SlotNumber(1), false, false, engine::ReadForward, record));
        engine::PagePin root;
        ASSERT_TRUE(table.IndexFile().GetRootPage(root));
        engine::BlockPin block;
        ASSERT_TRUE(table.BlobFile().GetBlock(engine::BlockOffset(512), false, 1, block));
        read.End();
    }

    static bool RecordsCached(const engine::TDataFile& table, std::uint32_t slot = 1) {
        return table.RecordCache().Peek(SlotNumber(slot)) != nullptr;
    }
    static bool PagesCached(engine::TDataFile& table) {
        bool cached = false;
        table.IndexFile().Pages().List(0).ForEach(
            [&](const engine::TPage& page) { cached = cached || page.GetPosition() != engine::NoPage; });
        return cached;
    }
    static bool BlocksCached(engine::TDataFile& table) {
        return table.BlobFile().Blocks().Peek(engine::BlockOffset(512)) != nullptr;
    }

    static std::string NoteOfRecord5(engine::TDataFile& table) {
        engine::TReadGuard read(table);
        RecordPin record;
        if (!table.GetRecord(SlotNumber(5), false, false, engine::ReadForward, record) &&
            !table.GetRecord(SlotNumber(5), false, false, engine::ReadForward, record)) {
            return "none";
        }
        return StoredText(table, record->Image(), MemoNoteField);
    }

    // Opens the table and another handle on it; for each case warms the table's caches, makes the case's
    // write through the other handle and runs the check on both.
    template <class Case>
    static void ForEachWrite(
        std::span<const Case> cases,
        const std::function<void(engine::TDataFile&, engine::TDataFile&, const Case&)>& check) {
        engine::TDataFile table;
        engine::TDataFile other;
        Open(table);
        Open(other);
        for (const Case& c : cases) {
            Warm(table);
            c.write(other);
            check(table, other, c);
        }
    }

    // Changes record 5 in another handle and writes it with every header forced, as a shared insert does.
    static void WriteAChange(engine::TDataFile& other, const std::string& note) {
        engine::TReadGuard read(other);
        RecordPin record;
        ASSERT_TRUE(other.GetRecord(SlotNumber(5), false, false, engine::ReadForward, record));
        SetStored(other, record->Image(), MemoNoteField, Str(note));
        record->MarkDirty();
        record.Release();
        read.End();
        other.FlushBuffers(false, true, true);
    }
};

TEST_F(TableLocksTest, AMissAfterAnotherHandlesWriteDropsTheStaleCachesAndChecksOncePerOperation) {
    engine::TDataFile table;
    engine::TDataFile other;
    Open(table);
    Open(other);
    Warm(table);
    WriteAChange(other, "first");
    {
        engine::TReadGuard read(table);
        RecordPin record;
        EXPECT_FALSE(table.GetRecord(SlotNumber(7), false, false, engine::ReadForward, record));
        EXPECT_FALSE(record);
        // Only the record the other handle wrote goes; its headers are read again.
        EXPECT_FALSE(RecordsCached(table, 5));
        EXPECT_TRUE(RecordsCached(table));
        EXPECT_TRUE(PagesCached(table));
        EXPECT_TRUE(BlocksCached(table));
        // The operation starts again; its read lock is held, so another change is not looked for: the next
        // miss drops nothing.
        ASSERT_TRUE(table.GetRecord(SlotNumber(7), false, false, engine::ReadForward, record));
        WriteAChange(other, "second");
        ASSERT_TRUE(table.GetRecord(SlotNumber(8), false, false, engine::ReadForward, record));
        EXPECT_NE(table.RecordCache().Peek(SlotNumber(7)), nullptr);
        EXPECT_TRUE(table.OperationReadLockHeld());
        EXPECT_FALSE(other.IndexFile().LockWrite());
        record.Release();
        read.End();
    }
    // The operation's end lets a writer in at once.
    EXPECT_FALSE(table.OperationReadLockHeld());
    EXPECT_TRUE(other.IndexFile().LockWrite());
    EXPECT_TRUE(other.IndexFile().UnlockWrite());
    // The next operation's miss finds the second change.
    engine::TReadGuard read(table);
    RecordPin record;
    EXPECT_FALSE(table.GetRecord(SlotNumber(6), false, false, engine::ReadForward, record));
    ASSERT_TRUE(table.GetRecord(SlotNumber(5), false, false, engine::ReadForward, record));
    EXPECT_EQ(StoredText(table, record->Image(), MemoNoteField), "second");
}

// A journal of the old format, as a copy of the program from before generations leaves it after its change:
// it tells nothing of what changed.
void MakeJournalOld(const std::string& name) {
    const std::string header = LegacyJournalHeader(0, 1);
    std::fstream journal(name, std::ios::in | std::ios::out | std::ios::binary);
    journal.write(header.data(), static_cast<std::streamsize>(header.size()));
}

// Where the journal tells nothing of what changed, the change counters do, file by file.
TEST_F(TableLocksTest, EachChangedFileDropsWhatDependsOnIt) {
    struct Case {
        const char* what;
        std::function<void(engine::TDataFile&)> write;
        bool records, pages, blocks;
    };
    // Another program's insert moves the index file's counter: the records go with the pages.
    const Case cases[] = {
        {"record file", [](engine::TDataFile& t) { t.WriteHeader(true); }, false, true, true},
        {"index file", [](engine::TDataFile& t) { t.IndexFile().WriteHeader(true); }, false, false, true},
        {"large-object file", [](engine::TDataFile& t) { t.BlobFile().WriteHeader(true); }, true, true,
         false},
        {"none", [](engine::TDataFile&) {}, true, true, true},
    };
    ForEachWrite<Case>(cases, [](engine::TDataFile& table, engine::TDataFile&, const Case& c) {
        MakeJournalOld("t.JNL");
        EXPECT_EQ(table.CheckForChanges(), !(c.records && c.pages && c.blocks)) << c.what;
        EXPECT_EQ(RecordsCached(table), c.records) << c.what;
        EXPECT_EQ(PagesCached(table), c.pages) << c.what;
        EXPECT_EQ(BlocksCached(table), c.blocks) << c.what;
        EXPECT_FALSE(table.CheckForChanges()) << c.what;
    });
}

// The journal tells what another handle wrote: only the records, pages and blocks the writes overlap go, and
// the headers written are read again.
TEST_F(TableLocksTest, AnotherHandlesWritesDropOnlyWhatTheyOverlap) {
    struct Case {
        const char* what;
        std::function<void(engine::TDataFile&)> write;
        bool changed, record1, record5, pages, blocks;
    };
    // A write that leaves a file's bytes as they were is no change; these change some.
    const auto rewriteBlock = [](engine::TDataFile& t) {
        engine::TReadGuard read(t);
        engine::BlockPin block;
        ASSERT_TRUE(t.BlobFile().GetBlock(engine::BlockOffset(512), false, 1, block));
        std::vector<std::uint8_t> payload(block->Payload().begin(),
                                          block->Payload().begin() + block->BytesUsed());
        payload[0] ^= 1;
        block->WriteData(0, static_cast<std::uint32_t>(payload.size()), payload.data());
        block->MarkDirty();
        block.Release();
        read.End();
        t.BlobFile().FlushBlocks();
    };
    const auto insertEleven = [](engine::TDataFile& t) {
        Insert(t, {{MemoIdField, I32(11)}, {MemoNameField, Str("eleven")}});
    };
    const auto rewriteRecord5 = [](engine::TDataFile& t) {
        engine::TReadGuard read(t);
        RecordPin record;
        ASSERT_TRUE(t.GetRecord(SlotNumber(5), false, false, engine::ReadForward, record));
        SetStored(t, record->Image(), MemoNoteField, Str("rewritten"));
        record->MarkDirty();
        record.Release();
        read.End();
        t.FlushRecords();
    };
    const Case cases[] = {
        {"nothing", [](engine::TDataFile&) {}, false, true, true, true, true},
        {"the record file's header", [](engine::TDataFile& t) { t.WriteHeader(true); }, true, true, true,
         true, true},
        {"record 5", rewriteRecord5, true, true, false, true, true},
        {"the index file's header", [](engine::TDataFile& t) { t.IndexFile().WriteHeader(true); }, true, true,
         true, true, true},
        {"an insert: its slot, the root page and every header", insertEleven, true, true, true, false, true},
        {"the large-object file's header", [](engine::TDataFile& t) { t.BlobFile().WriteHeader(true); }, true,
         true, true, true, true},
        {"the memo's first block", rewriteBlock, true, true, true, true, false},
        {"every header and record 5", [](engine::TDataFile& t) { WriteAChange(t, "all"); }, true, true, false,
         true, true},
    };
    ForEachWrite<Case>(cases, [](engine::TDataFile& reader, engine::TDataFile& other, const Case& c) {
        EXPECT_EQ(reader.CheckForChanges(), c.changed) << c.what;
        EXPECT_EQ(RecordsCached(reader), c.record1) << c.what;
        EXPECT_EQ(RecordsCached(reader, 5), c.record5) << c.what;
        EXPECT_EQ(PagesCached(reader), c.pages) << c.what;
        EXPECT_EQ(BlocksCached(reader), c.blocks) << c.what;
        EXPECT_FALSE(reader.CheckForChanges()) << c.what;
        // The headers in memory are the files' own.
        EXPECT_EQ(reader.Header().ChangeCounter, other.Header().ChangeCounter) << c.what;
        EXPECT_EQ(reader.IndexFile().Header().ChangeCounter, other.IndexFile().Header().ChangeCounter)
            << c.what;
        EXPECT_EQ(reader.BlobFile().Header().ChangeCounter, other.BlobFile().Header().ChangeCounter)
            << c.what;
        // Record 5 as the reader reads it now is the writer's.
        EXPECT_EQ(NoteOfRecord5(reader), NoteOfRecord5(other)) << c.what;
    });
}

TEST_F(TableLocksTest, AnExclusiveTableTakesNoLockAndNeverChecks) {
    engine::TDataFile table;
    Open(table, true);
    Warm(table);
    EXPECT_FALSE(table.BeginRead());
    EXPECT_FALSE(table.OperationReadLockHeld());
    // A counter that moved is not even looked at.
    PatchFile("t.DAT", 0, 4, 12345);
    EXPECT_FALSE(table.CheckForChanges());
    EXPECT_TRUE(RecordsCached(table));
}

// Every writer of the table takes the index file's write lock before it writes any of its files: the read
// byte there keeps all of them still, and the large-object file's lock bytes are never asked for.
TEST_F(TableLocksTest, AReadKeepsWritersOutThroughTheIndexFileAlone) {
    engine::TDataFile table;
    engine::TDataFile other;
    Open(table);
    Open(other);
    ASSERT_TRUE(other.BlobFile().WriteLock());
    EXPECT_FALSE(table.BeginRead());
    EXPECT_TRUE(table.OperationReadLockHeld());
    EXPECT_FALSE(table.BlobFile().Locks().ReadHeld());
    EXPECT_FALSE(other.IndexFile().LockWrite());
    table.EndRead();
    EXPECT_TRUE(other.IndexFile().LockWrite());
    EXPECT_TRUE(other.IndexFile().UnlockWrite());
    EXPECT_TRUE(other.BlobFile().WriteUnlock());
}

TEST_F(TableLocksTest, AnOpenThatCannotTakeTheReadLockLeavesTheFilesFree) {
    engine::TDataFile writer;
    Open(writer);
    ASSERT_TRUE(writer.IndexFile().LockWrite());
    engine::TDataFile table;
    EXPECT_EQ(EngineCode([&] { Open(table); }), engine::ErrGeneralLockFailure);
    EXPECT_FALSE(table.IsOpen());
    EXPECT_TRUE(writer.IndexFile().UnlockWrite());
    writer.Close();
    engine::TDataFile exclusive;
    Open(exclusive, true);
    EXPECT_TRUE(exclusive.IsOpen());
}

TEST_F(TableLocksTest, AGuardEndsOnlyTheReadThatBeganUnderIt) {
    engine::TDataFile table;
    engine::TDataFile other;
    Open(table);
    Open(other);
    {
        engine::TReadGuard outer(table);
        EXPECT_FALSE(outer.Begin());
        {
            engine::TReadGuard inner(table);
            EXPECT_FALSE(inner.Begin());
        }
        EXPECT_TRUE(table.OperationReadLockHeld());
    }
    EXPECT_FALSE(table.OperationReadLockHeld());
    EXPECT_TRUE(other.IndexFile().LockWrite());
    EXPECT_TRUE(other.IndexFile().UnlockWrite());
    // An operation that fails ends its read through its guard.
    EXPECT_THROW(
        {
            engine::TReadGuard failing(table);
            failing.Begin();
            throw std::runtime_error("failed");
        },
        std::runtime_error);
    EXPECT_FALSE(table.OperationReadLockHeld());
}

TEST_F(TableLocksTest, CloseReleasesTheReadLockOfAnOperationThatDidNotEnd) {
    engine::TDataFile table;
    engine::TDataFile other;
    Open(table);
    Open(other);
    EXPECT_FALSE(table.BeginRead());
    EXPECT_FALSE(other.IndexFile().LockWrite());
    table.Close();
    EXPECT_FALSE(table.OperationReadLockHeld());
    EXPECT_TRUE(other.IndexFile().LockWrite());
    EXPECT_TRUE(other.IndexFile().UnlockWrite());
}

// ---- What other programs changed, as the journal tells it ----

// "s": the memo table (ID the primary index, NAME "ByName", NOTE, MEMO in 64-byte blocks) of 300 rows with
// NAME "name" and six digits, NOTE "x" and a memo of 150 bytes: "ByName" spans several leaf pages and each
// memo several blocks.
constexpr int kRows = 300;

std::string NameOf(int id) {
    const std::string digits = std::to_string(id);
    return "name" + std::string(digits.size() < 6 ? 6 - digits.size() : 0, '0') + digits;
}

std::string MemoOf(int id, std::size_t length = 150) {
    return std::string(length, static_cast<char>('a' + id % 26));
}

void InsertRow(engine::TDataFile& table, int id, const std::string& name, const std::string& memo) {
    std::vector<std::uint8_t> image =
        NewImage(table, {{MemoIdField, I32(id)}, {MemoNameField, Str(name)}, {MemoNoteField, Str("x")}});
    if (!memo.empty()) SetBlobValue(table, MemoField, image, memo);
    table.InsertRecord(image, true);
    table.FreeBlobs();
}

// The record in the slot with the values stored and, when given, a new memo.
void ModifySlot(engine::TDataFile& table, SlotNumber slot, const FieldValues& values,
                const std::string* memo = nullptr) {
    GoToSlot(table, slot);
    std::vector<std::uint8_t> image(table.CurrentRecord()->Image().begin(),
                                    table.CurrentRecord()->Image().end());
    for (const auto& [field, value] : values) SetStored(table, image, field, value);
    if (memo != nullptr) SetBlobValue(table, MemoField, image, *memo);
    table.ModifyRecord(image, false, true);
    table.FreeBlobs();
}

void CreateRows(const std::string& name, int rows = kRows, bool memos = true) {
    TableOptions options;
    options.blockSize = 64;
    CreateMemoTable(name, options);
    engine::TDataFile table;
    table.SetFileName(name);
    table.SetExclusive(true);
    table.Open();
    for (int id = 1; id <= rows; ++id) InsertRow(table, id, NameOf(id), memos ? MemoOf(id) : "");
}

// The journal too: it holds the generation the table's files are at.
void CopyTable(const std::string& from, const std::string& to) {
    for (const char* extension : {".DAT", ".IDX", ".BLB", ".JNL"})
        std::filesystem::copy_file(from + extension, to + extension,
                                   std::filesystem::copy_options::overwrite_existing);
}

void OpenShared(engine::TDataFile& table, const std::string& name) {
    table.SetFileName(name);
    table.Open();
}

std::int32_t IdOf(const engine::TDataFile& table, std::span<const std::uint8_t> image) {
    std::vector<std::uint8_t> id(4);
    table.GetField(false, MemoIdField, image, id);
    return static_cast<std::int32_t>(GetLE(std::string(id.begin(), id.end()), 0, 4));
}

// One line for each order (the primary index, "ByName", natural order): the count the handle states and the
// records it delivers, each as ID/NAME/NOTE/memo size:hash. The memos are read through the handle's own
// blocks.
std::string Seen(engine::TDataFile& table) {
    std::string text;
    std::vector<std::uint8_t> image(table.GetRecordBufferSize());
    for (const int index : {0, 1, int{engine::NaturalOrderIndex}}) {
        table.SetIndexNumber(index);
        table.SetToBegin();
        text += std::to_string(index) + " (" + std::to_string(table.GetRecordCount()) + "):";
        while (table.GetNextRecord(image) == 0) {
            const std::string memo = ReadBlobValue(table, MemoField, image);
            text += " " + std::to_string(IdOf(table, image)) + "/" + StoredText(table, image, MemoNameField) +
                    "/" + StoredText(table, image, MemoNoteField) + "/" + std::to_string(memo.size()) + ":" +
                    std::to_string(std::hash<std::string>{}(memo) % 1000);
        }
        text += "\n";
    }
    return text;
}

// The reader's cursor stands where a fresh handle stands on the reader's bookmark: on the same record, at the
// same ordinal.
void ExpectCursorAsFresh(engine::TDataFile& reader, engine::TDataFile& fresh) {
    std::vector<std::uint8_t> bookmark(reader.GetKeySize());
    reader.GetBookmark(bookmark);
    fresh.SetIndexNumber(reader.GetIndexNumber());
    fresh.GotoBookmark(bookmark, true);
    std::vector<std::uint8_t> seen(reader.GetRecordBufferSize());
    std::vector<std::uint8_t> expected(fresh.GetRecordBufferSize());
    EXPECT_EQ(reader.GetCurrentRecord(seen, false), fresh.GetCurrentRecord(expected, false));
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(reader.GetRecNo(), fresh.GetRecNo());
}

// Every record the handle holds cached is the record file's slot as it is.
void ExpectCachedRecordsAsInFile(const engine::TDataFile& table, const std::string& recordFile) {
    const std::string file = ReadBytes(recordFile);
    int stale = 0;
    table.RecordCache().ForEach([&](const engine::TRecord& record) {
        if (record.GetPosition() == engine::SlotNumber{}) return;
        const auto at = static_cast<std::size_t>(SlotOffset(table, record.GetPosition().Value));
        const std::string stored = file.substr(at, table.GetRecordSize());
        if (stored != std::string(record.Image().begin(), record.Image().begin() + table.GetRecordSize()))
            ++stale;
    });
    EXPECT_EQ(stale, 0);
}

// Reads through the handle, as an operation's first read does: true when other programs changed the table.
bool ReadAnew(engine::TDataFile& table) {
    engine::TReadGuard read(table);
    const bool changed = read.Begin();
    read.End();
    return changed;
}

class OtherProgramsChangesTest : public TableTest {
protected:
    void SetUp() override { CreateRows("base"); }
};

// Another program's change of any kind, made by another handle or by a program of its own: the reader then
// sees exactly the table as it is, its cursor on the same record at the right ordinal, while a page and a
// record that nobody wrote stay cached.
TEST_F(OtherProgramsChangesTest, EachKindOfChangeIsSeenExactlyAndOnlyWhatItWroteIsDropped) {
    struct Change {
        const char* name;
        std::function<void(engine::TDataFile&)> make;
        // Made by a program of its own.
        bool forked = false;
        // Run on the table before the reader opens it.
        std::function<void(const std::string&)> prepare = {};
    };
    const std::string rewritten(400, 'Z');
    // Rows appended before the page split, the last of which fills the page the next one splits.
    int beforeSplit = 0;
    const Change changes[] = {
        {"an insert", [](engine::TDataFile& t) { InsertRow(t, 5000, "zz insert", MemoOf(7)); }},
        {"another program's insert", [](engine::TDataFile& t) { InsertRow(t, 5000, "zz insert", MemoOf(7)); },
         true},
        {"a modify of a field no index holds",
         [](engine::TDataFile& t) {
             ModifySlot(t, SlotNumber(250), {{MemoNoteField, Str("changed")}});
         }},
        {"a modify that moves a key",
         [](engine::TDataFile& t) {
             ModifySlot(t, SlotNumber(250), {{MemoNameField, Str("zz moved")}});
         }},
        {"a modify of the primary key",
         [](engine::TDataFile& t) {
             ModifySlot(t, SlotNumber(245), {{MemoIdField, I32(7000)}});
         }},
        {"a delete", [](engine::TDataFile& t) { DeleteSlot(t, SlotNumber(260)); }},
        {"a large-object rewrite",
         [&rewritten](engine::TDataFile& t) { ModifySlot(t, SlotNumber(270), {}, &rewritten); }},
        {"a page split",
         [&beforeSplit](engine::TDataFile& t) {
             const auto before = std::filesystem::file_size("s.IDX");
             InsertRow(t, kRows + beforeSplit + 1, NameOf(kRows + beforeSplit + 1), "");
             EXPECT_GT(std::filesystem::file_size("s.IDX"), before);
         },
         false,
         [&beforeSplit](const std::string& name) {
             // The insert that adds a page to the index file, found on a copy.
             CopyTable(name, "probe");
             engine::TDataFile probe;
             OpenShared(probe, "probe");
             const auto start = std::filesystem::file_size("probe.IDX");
             while (std::filesystem::file_size("probe.IDX") == start) {
                 ++beforeSplit;
                 InsertRow(probe, kRows + beforeSplit, NameOf(kRows + beforeSplit), "");
             }
             --beforeSplit;
             engine::TDataFile table;
             OpenShared(table, name);
             for (int i = 1; i <= beforeSplit; ++i) InsertRow(table, kRows + i, NameOf(kRows + i), "");
         }},
        {"a change unit",
         [&rewritten](engine::TDataFile& t) {
             engine::TChangeUnit unit(t);
             ModifySlot(t, SlotNumber(240), {{MemoNoteField, Str("unit")}});
             ModifySlot(t, SlotNumber(241), {{MemoNameField, Str("zz unit")}}, &rewritten);
             DeleteSlot(t, SlotNumber(280));
             InsertRow(t, 6000, "zz unit insert", MemoOf(3));
             unit.Commit();
         }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        CopyTable("base", "s");
        if (change.prepare) change.prepare("s");
        engine::TDataFile reader;
        OpenShared(reader, "s");
        Seen(reader);
        reader.SetIndexNumber(1);
        reader.SetToBegin();
        ASSERT_EQ(reader.GetNextRecord(), 0);
        const engine::PageOffset firstLeaf = reader.IndexFile().CurrentPage()->GetPosition();
        reader.GotoRecNo(120);
        ASSERT_NE(reader.RecordCache().Peek(SlotNumber(1)), nullptr);
        if (change.forked) {
            const pid_t child = fork();
            if (child == 0) {
                const int code = EngineCode([&] {
                    engine::TDataFile other;
                    OpenShared(other, "s");
                    change.make(other);
                });
                _exit(code == 0 ? 0 : 3);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        } else {
            engine::TDataFile other;
            OpenShared(other, "s");
            change.make(other);
        }
        EXPECT_TRUE(ReadAnew(reader));
        // Nobody wrote the first page of "ByName" nor the first record: neither is read again.
        EXPECT_NE(reader.IndexFile().Pages().List(1).Peek(firstLeaf), nullptr);
        EXPECT_NE(reader.RecordCache().Peek(SlotNumber(1)), nullptr);
        ExpectCachedRecordsAsInFile(reader, "s.DAT");
        engine::TDataFile fresh;
        OpenShared(fresh, "s");
        ExpectCursorAsFresh(reader, fresh);
        EXPECT_EQ(Seen(reader), Seen(fresh));
        EXPECT_FALSE(ReadAnew(reader));
    }
}

// A handle more changes behind than the ring keeps, or one that meets a damaged journal, cannot be told
// what changed: it drops everything, and sees the table as it is.
TEST_F(OtherProgramsChangesTest, AHandleTheJournalCannotTellDropsEverything) {
    const auto flip = [](std::size_t at) {
        return [at] {
            std::fstream journal("s.JNL", std::ios::in | std::ios::out | std::ios::binary);
            journal.seekg(static_cast<std::streamoff>(at));
            const char byte = static_cast<char>(journal.get() ^ 0x10);
            journal.seekp(static_cast<std::streamoff>(at));
            journal.put(byte);
        };
    };
    struct Case {
        const char* name;
        int changes;
        std::function<void()> damage;
    };
    const Case cases[] = {
        {"further behind than the ring", static_cast<int>(engine::JournalRingSlots) + 1, [] {}},
        {"a damaged header", 2, flip(21)},
        {"a header cut short", 2, [] { std::filesystem::resize_file("s.JNL", 20); }},
        {"the newest slot damaged", 2, flip(engine::JournalHeaderSize + 20)},
        {"an older slot damaged", 2, flip(engine::JournalHeaderSize + engine::JournalSlotSize + 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CopyTable("base", "s");
        engine::TDataFile reader;
        OpenShared(reader, "s");
        Seen(reader);
        ASSERT_NE(reader.RecordCache().Peek(SlotNumber(1)), nullptr);
        engine::TDataFile other;
        OpenShared(other, "s");
        for (int i = 0; i < c.changes; ++i) {
            ModifySlot(other, SlotNumber(static_cast<std::uint32_t>(10 + i)),
                       {{MemoNoteField, Str("behind")}});
        }
        c.damage();
        EXPECT_TRUE(ReadAnew(reader));
        EXPECT_EQ(reader.RecordCache().Peek(SlotNumber(1)), nullptr);
        engine::TDataFile fresh;
        OpenShared(fresh, "s");
        EXPECT_EQ(Seen(reader), Seen(fresh));
        // The next change starts the generations anew; the reader follows it.
        ModifySlot(other, SlotNumber(5), {{MemoNoteField, Str("after")}});
        EXPECT_TRUE(ReadAnew(reader));
        EXPECT_EQ(Seen(reader), Seen(fresh));
    }
}

// What a handle kept of the files for its own changes' journal (the bytes it read, the files' lengths) goes
// with what it drops: a change of its own that is put back after another program's change restores the
// table as that program left it.
TEST_F(OtherProgramsChangesTest, AChangePutBackAfterAnotherProgramsLeavesWhatThatOneWrote) {
    CopyTable("base", "s");
    engine::TDataFile other;
    OpenShared(other, "s");
    int cuts = 0;
    for (int n = 1;; ++n) {
        SCOPED_TRACE("journal write " + std::to_string(n));
        engine::TDataFile writer;
        OpenShared(writer, "s");
        // The writer learns where the files end; the other program then writes past that.
        InsertRow(writer, 8000 + 2 * n, "writer", MemoOf(1));
        Seen(writer);
        InsertRow(other, 8001 + 2 * n, "other", MemoOf(2));
        const std::string before = [] {
            engine::TDataFile fresh;
            OpenShared(fresh, "s");
            return Seen(fresh);
        }();
        ASSERT_TRUE(engine::ArmIoFault(engine::IoCall::Write, "s.JNL", n, EIO));
        const int code = EngineCode([&] { InsertRow(writer, 9000, "put back", MemoOf(3)); });
        const bool fired = engine::IoFaultFired();
        engine::DisarmIoFault();
        if (!fired) break;
        EXPECT_NE(code, 0);
        ++cuts;
        engine::TDataFile fresh;
        OpenShared(fresh, "s");
        EXPECT_EQ(Seen(fresh), before);
        ASSERT_TRUE(IsCleanTable("s"));
    }
    EXPECT_GE(cuts, 2);
}

// The most pages any one of the handle's index lists holds; every one of them is, as the handle would read
// it now, the page the index file holds at its position.
int ExpectCachedPagesAsInFile(engine::TDataFile& table, const std::string& indexFile) {
    const std::string file = ReadBytes(indexFile);
    int most = 0;
    for (std::uint8_t slot = 0; slot < engine::IndexSlotCount; ++slot) {
        int held = 0;
        int stale = 0;
        table.IndexFile().Pages().List(slot).ForEach([&](const engine::TPage& page) {
            if (page.GetPosition() == engine::NoPage) return;
            ++held;
            const std::size_t at = page.GetPosition().Value;
            ASSERT_LE(at + engine::PageSize, file.size()) << at;
            // Both through one encoding, so that bytes past the entries do not count.
            engine::TPage stored(table.IndexFile(), slot);
            stored.Load(std::span(reinterpret_cast<const std::uint8_t*>(file.data()) + at, engine::PageSize));
            std::vector<std::uint8_t> expected(engine::PageSize);
            std::vector<std::uint8_t> cached(engine::PageSize);
            stored.Store(expected);
            const_cast<engine::TPage&>(page).Store(cached);
            if (cached != expected) ++stale;
        });
        EXPECT_EQ(stale, 0) << "index slot " << int{slot};
        most = std::max(most, held);
    }
    return most;
}

// A reader that holds whole indexes of a table of thousands of rows, while another handle changes keys all
// over both trees, inserts (splitting pages) and deletes, a few changes at a time and now and then more than
// the ring keeps: after every batch no page the reader holds differs from the file, and it reads the table
// as a fresh handle does.
TEST_F(OtherProgramsChangesTest, AReaderHoldingWholeIndexesSeesEveryPageAnotherHandleWrote) {
    constexpr int rows = 6000;
    CreateRows("big", rows, false);
    engine::TDataFile reader;
    OpenShared(reader, "big");
    // Lists that hold the whole indexes, so that no stale page is ever pushed out before it is looked at.
    reader.IndexFile().Pages().SetCapacity(4096);
    Seen(reader);
    ASSERT_GT(ExpectCachedPagesAsInFile(reader, "big.IDX"), engine::PageCacheCapacity);
    engine::TDataFile other;
    OpenShared(other, "big");
    std::mt19937 random(20261212);
    const auto pick = [&random](int count) {
        return std::uniform_int_distribution<int>(0, count - 1)(random);
    };
    int nextId = rows;
    std::vector<SlotNumber> live;
    for (int slot = 1; slot <= rows; ++slot) live.push_back(SlotNumber(static_cast<std::uint32_t>(slot)));
    const int ring = static_cast<int>(engine::JournalRingSlots);
    for (const int changes : {1, 3, 8, ring + 1, 5, 2 * ring, 12}) {
        SCOPED_TRACE(std::to_string(changes) + " changes");
        for (int i = 0; i < changes; ++i) {
            const std::size_t at = static_cast<std::size_t>(pick(static_cast<int>(live.size())));
            switch (pick(4)) {
                case 0:
                    ++nextId;
                    InsertRow(other, nextId, NameOf(pick(rows * 10)), "");
                    live.push_back(other.CurrentRecord()->RecordNumber());
                    break;
                case 1:
                    DeleteSlot(other, live[at]);
                    live[at] = live.back();
                    live.pop_back();
                    break;
                case 2:
                    ModifySlot(other, live[at], {{MemoIdField, I32(++nextId * 7)}});
                    break;
                default:
                    ModifySlot(other, live[at], {{MemoNameField, Str(NameOf(pick(rows * 10)))}});
                    break;
            }
        }
        EXPECT_TRUE(ReadAnew(reader));
        ExpectCachedPagesAsInFile(reader, "big.IDX");
        engine::TDataFile fresh;
        OpenShared(fresh, "big");
        EXPECT_EQ(Seen(reader), Seen(fresh));
        // The walk has the reader hold the whole indexes again.
        EXPECT_GT(ExpectCachedPagesAsInFile(reader, "big.IDX"), engine::PageCacheCapacity);
    }
}

// A reader whose caches hold a part of the table only answers most misses from what its journal kept of the
// pages and records it read: whatever another handle changed since must come from the file. After every
// batch of changes, however many, lookups by ID find what a fresh handle finds.
TEST_F(OtherProgramsChangesTest, AReaderAnsweringMissesFromWhatItKeptSeesEveryChange) {
    constexpr int rows = 6000;
    CreateRows("big", rows, false);
    engine::TDataFile reader;
    OpenShared(reader, "big");
    engine::TDataFile other;
    OpenShared(other, "big");
    std::mt19937 random(20261213);
    const auto pick = [&random](int count) {
        return std::uniform_int_distribution<int>(0, count - 1)(random);
    };
    const auto found = [](engine::TDataFile& table, int id) -> std::string {
        table.SetIndexNumber(0);
        if (!table.FindKey(false, NewImage(table, {{MemoIdField, I32(id)}}), 1, false, 0)) return "none";
        std::vector<std::uint8_t> image(table.GetRecordBufferSize());
        EXPECT_EQ(table.GetCurrentRecord(image, false), 0);
        return std::to_string(IdOf(table, image)) + "/" + StoredText(table, image, MemoNameField);
    };
    // Every row once: the reader keeps far more than its caches hold.
    for (int id = 1; id <= rows; ++id) ASSERT_NE(found(reader, id), "none");
    int nextId = rows;
    std::vector<int> ids;
    for (int id = 1; id <= rows; ++id) ids.push_back(id);
    const int ring = static_cast<int>(engine::JournalRingSlots);
    for (const int changes : {1, 4, ring + 1, 2, 3 * ring, 6}) {
        SCOPED_TRACE(std::to_string(changes) + " changes");
        std::vector<int> touched;
        for (int i = 0; i < changes; ++i) {
            const std::size_t at = static_cast<std::size_t>(pick(static_cast<int>(ids.size())));
            ASSERT_NE(found(other, ids[at]), "none");
            const SlotNumber slot = other.CurrentRecord()->RecordNumber();
            touched.push_back(ids[at]);
            switch (pick(4)) {
                case 0:
                    ++nextId;
                    InsertRow(other, nextId, NameOf(pick(rows * 10)), "");
                    ids.push_back(nextId);
                    touched.push_back(nextId);
                    break;
                case 1:
                    DeleteSlot(other, slot);
                    ids[at] = ids.back();
                    ids.pop_back();
                    break;
                case 2:
                    ++nextId;
                    ModifySlot(other, slot, {{MemoIdField, I32(nextId)}});
                    ids[at] = nextId;
                    touched.push_back(nextId);
                    break;
                default:
                    ModifySlot(other, slot, {{MemoNameField, Str(NameOf(pick(rows * 10)))}});
                    break;
            }
        }
        engine::TDataFile fresh;
        OpenShared(fresh, "big");
        for (int i = 0; i < 300; ++i) touched.push_back(1 + pick(nextId));
        for (const int id : touched) EXPECT_EQ(found(reader, id), found(fresh, id)) << id;
    }
}

bool NoteNotHidden(void* table, const std::uint8_t* image, SlotNumber) {
    const auto& owner = *static_cast<engine::TDataFile*>(table);
    return StoredText(owner, std::span<const std::uint8_t>(image, owner.GetRecordSize()), MemoNoteField) !=
           "hidden";
}

// Many random changes of every kind by another handle, one to a few at a time and now and then more than the
// ring keeps, while the reader stands in a random order with its filter on or off: after every change the
// reader's records, cursor and view are those of a fresh handle. KEYVALE_STRESS_SCALE multiplies the steps.
TEST_F(OtherProgramsChangesTest, ARandomRunOfChangesIsSeenExactlyAfterEveryOne) {
    const char* scaleText = std::getenv("KEYVALE_STRESS_SCALE");
    const int scale = scaleText != nullptr && std::atoi(scaleText) > 0 ? std::atoi(scaleText) : 1;
    std::mt19937 random(20260611);
    const auto pick = [&random](int count) {
        return std::uniform_int_distribution<int>(0, count - 1)(random);
    };
    CopyTable("base", "s");
    engine::TDataFile reader;
    OpenShared(reader, "s");
    engine::TDataFile other;
    OpenShared(other, "s");
    engine::TFilter* filter = nullptr;
    ASSERT_EQ(reader.AddFilter(&reader, {}, filter, false, NoteNotHidden, false, nullptr), 0);
    bool filtered = false;
    int nextId = 10000;
    // A row of the other handle's, by a random ordinal of the primary index.
    const auto anyRow = [&]() -> SlotNumber {
        other.SetIndexNumber(0);
        const std::int32_t count = other.GetRecordCount();
        if (count == 0) return SlotNumber{};
        other.GotoRecNo(1 + pick(count));
        return other.CurrentRecord()->RecordNumber();
    };
    const auto change = [&] {
        const SlotNumber row = anyRow();
        const int kind = row == SlotNumber{} ? 0 : pick(8);
        switch (kind) {
            case 0:
                ++nextId;
                InsertRow(other, nextId, pick(2) == 0 ? NameOf(nextId) : "zz" + std::to_string(nextId),
                          MemoOf(nextId, static_cast<std::size_t>(pick(300))));
                break;
            case 1:
                ModifySlot(other, row,
                           {{MemoNoteField, Str(pick(3) == 0 ? "hidden" : "n" + std::to_string(pick(99)))}});
                break;
            case 2:
                ModifySlot(other, row, {{MemoNameField, Str("m" + std::to_string(pick(1000)))}});
                break;
            case 3: {
                const std::string memo = MemoOf(pick(26), static_cast<std::size_t>(pick(400)));
                ModifySlot(other, row, {}, &memo);
                break;
            }
            case 4:
                ModifySlot(other, row, {{MemoIdField, I32(++nextId)}});
                break;
            case 5:
                DeleteSlot(other, row);
                break;
            default: {
                engine::TChangeUnit unit(other);
                for (int i = 0, n = 2 + pick(3); i < n; ++i) {
                    const SlotNumber target = anyRow();
                    if (target == SlotNumber{}) break;
                    if (pick(3) == 0) {
                        DeleteSlot(other, target);
                    } else {
                        ModifySlot(other, target,
                                   {{MemoNameField, Str("u" + std::to_string(pick(1000)))},
                                    {MemoNoteField, Str(pick(4) == 0 ? "hidden" : "u")}});
                    }
                }
                ++nextId;
                InsertRow(other, nextId, "unit" + std::to_string(nextId), MemoOf(nextId));
                unit.Commit();
                break;
            }
        }
    };
    for (int step = 0; step < 120 * scale; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        // The reader stands somewhere in some order, with what it read cached.
        if (pick(4) == 0) {
            filtered = !filtered;
            ASSERT_EQ(filtered ? reader.ActivateFilter(filter) : reader.DeactivateFilter(filter), 0);
        }
        const int orders[] = {0, 1, engine::NaturalOrderIndex};
        reader.SetIndexNumber(orders[pick(3)]);
        if (reader.GetRecordCount() > 0) reader.GotoRecNo(1 + pick(reader.GetRecordCount()));
        // Under the filter an ordinal below the first visible key's leaves the cursor before the first
        // record, where no bookmark can put the fresh handle: the reader must stay there through the changes.
        std::vector<std::uint8_t> image(reader.GetRecordBufferSize());
        const std::uint16_t endBefore = reader.GetCurrentRecord(image, false);
        const int changes = pick(20) == 0 ? static_cast<int>(engine::JournalRingSlots) + 1 : 1 + pick(3);
        for (int i = 0; i < changes; ++i) change();
        ReadAnew(reader);
        ExpectCachedRecordsAsInFile(reader, "s.DAT");
        engine::TDataFile fresh;
        OpenShared(fresh, "s");
        engine::TFilter* freshFilter = nullptr;
        ASSERT_EQ(fresh.AddFilter(&fresh, {}, freshFilter, false, NoteNotHidden, false, nullptr), 0);
        if (filtered) ASSERT_EQ(fresh.ActivateFilter(freshFilter), 0);
        if (endBefore != 0) {
            EXPECT_EQ(reader.GetCurrentRecord(image, false), endBefore);
        } else {
            ExpectCursorAsFresh(reader, fresh);
        }
        ASSERT_EQ(Seen(reader), Seen(fresh));
    }
}

}  // namespace
