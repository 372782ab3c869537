/*
 * Exercises the blob file layer against real files built byte by byte: a 512-byte header followed
 * by blocks at 512 + k·B, with the version at header offset 8, the free-list head at 9 and the end
 * of file at 13. Each test writes an image with helpers such as FileOfBlocks and PutLE, opens it
 * through a table fixture, drives TBlobFile, and checks the outcome. That outcome is the engine
 * error code, the file named in the error context, header fields, cache contents and the exact
 * reads and writes the fixture records as FileAccess offset and length pairs. Together the tests
 * cover header validation, block allocation from the free list or by append, bounds-checked
 * fetching with read-ahead, run-merged flushing, change-counter header writes, cache growth under
 * a transaction, scrambling, cross-handle header refresh, reset, close and locking.
 */
#include "engine/blob/BlobFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/EngineError.h"
#include "engine/base/Scramble.h"
#include "engine/blob/BlobBuffer.h"
#include "tests/engine/support/BlobTestTable.h"
#include "tests/engine/support/RawTableFile.h"
#include "tests/engine/support/TableFixture.h"

namespace {

using namespace enginetest;
using engine::BlockOffset;
using engine::BlockPin;

// Block size used unless a test passes its own, so block k of a file sits at 512 + k * 512.
constexpr std::uint32_t B = 512;
// Each block keeps 18 header bytes before its payload; the scrambling test splits a block at
// exactly that point.
constexpr std::uint32_t Payload = B - 18;

using BlobFileTest = TableTest;

// A file of n blocks of slot 1 (each a chain of its own, total 1), block k's payload starting with the byte
// k.
std::string FileOfBlocks(int n, std::uint32_t blockSize = B) {
    // The end of file is set so the file holds exactly n blocks: n = 3 gives 512 + 1536 = 2048,
    // the end that several tests below check.
    std::string file = BlobHeaderImage(1, 0, 512 + n * blockSize);
    for (int k = 0; k < n; ++k) {
        // The distinct first payload byte per block lets a test tell which block came back.
        PutBlock(file, 512 + k * blockSize, blockSize, {0, 0, 1, 1, 1, std::string(1, static_cast<char>(k))});
    }
    return file;
}

// Read-ahead is requested only when more than one block is asked for; the returned pin keeps the
// block pinned for as long as the caller holds it.
BlockPin Fetch(engine::TBlobFile& file, std::uint32_t offset, std::uint32_t count = 1) {
    BlockPin block;
    EXPECT_TRUE(file.GetBlock(BlockOffset(offset), count > 1, count, block));
    return block;
}

TEST_F(BlobFileTest, TranslateFileNameReplacesTheExtension) {
    FakeBlobTable table;
    engine::TBlobFile file(table);
    // Surrounding spaces are dropped and only the final extension changes, so the dot inside the
    // directory name stays.
    EXPECT_EQ(file.TranslateFileName(" dir.v2/t.DAT "), "dir.v2/t.BLB");
    EXPECT_EQ(file.TranslateFileName("t"), "t.BLB");
}

TEST_F(BlobFileTest, DamagedHeadersFailToOpenAndLeaveTheFileClosed) {
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
        int code;
    };
    // Each case damages a valid two-block image whose end of file is 1536; 700 is off the 512-byte
    // grid, and 2000000000 is on it but far past the file's real size.
    const Case cases[] = {
        {"version 2", [](std::string& f) { f[8] = 2; }, engine::ErrWrongVersion},
        {"end of file off the grid", [](std::string& f) { PutLE(f, 13, 4, 700); }, engine::ErrHeaderCorrupt},
        {"end of file inside the header", [](std::string& f) { PutLE(f, 13, 4, 0); },
         engine::ErrHeaderCorrupt},
        {"end of file beyond the append limit", [](std::string& f) { PutLE(f, 13, 4, 2000001024u); },
         engine::ErrHeaderCorrupt},
        {"short header", [](std::string& f) { f.resize(100); }, engine::ErrRead},
        // Appends start at the end of file and every offset is judged against it: the file must hold it.
        {"end of file a block beyond the file", [](std::string& f) { PutLE(f, 13, 4, 512 + 3 * 512); },
         engine::ErrHeaderCorrupt},
        {"end of file at the append limit", [](std::string& f) { PutLE(f, 13, 4, 2000000000u); },
         engine::ErrHeaderCorrupt},
        {"end of file a block short of a cut file", [](std::string& f) { f.resize(512 + 512 + 100); },
         engine::ErrHeaderCorrupt},
    };
    // The file is rewritten for every case, and a failed open must name the blob file and leave it
    // closed.
    for (const Case& c : cases) {
        std::string bytes = FileOfBlocks(2);
        c.damage(bytes);
        WriteBytes("t.BLB", bytes);
        BlobTable t;
        EXPECT_EQ(EngineCode([&] { t.Open(); }), c.code) << c.what;
        EXPECT_EQ(engine::CurrentErrorContext().FileName, "t.BLB") << c.what;
        EXPECT_FALSE(t.file.IsOpen()) << c.what;
    }
    // The block size is the table's.
    WriteBytes("t.BLB", FileOfBlocks(2));
    // A block size of 63 or 65536 is refused with the table's data file named in the context, not
    // the blob file.
    for (std::uint32_t size : {63u, 65536u}) {
        BlobTable t(size);
        EXPECT_EQ(EngineCode([&] { t.Open(); }), engine::ErrHeaderCorrupt) << size;
        EXPECT_EQ(engine::CurrentErrorContext().FileName, "t.DAT");
        EXPECT_FALSE(t.file.IsOpen());
    }
}

TEST_F(BlobFileTest, AnAppendMovesTheEndOfFileWithoutTouchingTheFile) {
    BlobTable t;
    t.Create();
    t.file.WriteHeader(false);
    t.file.writes.clear();
    // With an empty free list the first block is appended at 512 and the end moves to 1024;
    // nothing is read or written, and the block stays clean until a caller marks it.
    BlockPin block = t.file.AllocBlock();
    EXPECT_EQ(block->GetPosition(), BlockOffset(512));
    EXPECT_EQ(t.file.GetEndOfFile(), BlockOffset(1024));
    EXPECT_EQ(t.file.Header().HeaderChanged, 1);
    EXPECT_FALSE(block->Dirty());
    EXPECT_TRUE(t.file.reads.empty());
    EXPECT_TRUE(t.file.writes.empty());
    EXPECT_EQ(t.file.GetFreeBlockPosition(), BlockOffset(1024));
}

TEST_F(BlobFileTest, NoAppendStartsBeyondTwoBillion) {
    std::string bytes = FileOfBlocks(1);
    // The end of file is one block past two billion yet opens, because the file is resized to
    // reach it; only the next append is refused.
    PutLE(bytes, 13, 4, 2000000512u);
    WriteBytes("t.BLB", bytes);
    // The file really reaches that far (sparse: the file system stores no block of it).
    std::filesystem::resize_file("t.BLB", 2000000512u);
    BlobTable t;
    t.Open();
    // The failed append leaves the end of file and the header's changed flag as they were.
    EXPECT_EQ(EngineCode([&] { t.file.AllocBlock(); }), engine::ErrFileFull);
    EXPECT_EQ(engine::CurrentErrorContext().FileName, "t.DAT");
    EXPECT_EQ(t.file.GetEndOfFile(), BlockOffset(2000000512u));
    EXPECT_EQ(t.file.Header().HeaderChanged, 0);
}

TEST_F(BlobFileTest, FreedBlocksAreTakenBackFromTheHeadOfTheList) {
    WriteBytes("t.BLB", FileOfBlocks(3));
    BlobTable t;
    t.Open();
    // Freeing 1024 and then 512 pushes each onto the head, so the list runs 512 then 1024.
    for (std::uint32_t offset : {1024u, 512u}) {
        BlockPin block = Fetch(t.file, offset);
        t.file.FreeBlock(*block);
    }
    EXPECT_EQ(t.file.Header().FreeHead, BlockOffset(512));
    BlockPin reused = t.file.AllocBlock();
    EXPECT_EQ(reused->GetPosition(), BlockOffset(512));
    // Allocation pops the head and clears the reused block's link; the head moves to the stored
    // link 1024, and once the list is empty appends resume at the end of file, 2048.
    EXPECT_EQ(reused->Next(), BlockOffset(0));
    EXPECT_EQ(reused->Payload()[0], 0);
    EXPECT_EQ(t.file.Header().FreeHead, BlockOffset(1024));
    EXPECT_EQ(t.file.AllocBlock()->GetPosition(), BlockOffset(1024));
    EXPECT_EQ(t.file.AllocBlock()->GetPosition(), BlockOffset(2048));
}

TEST_F(BlobFileTest, ADamagedFreeListIsRefusedBeforeAnythingChanges) {
    struct Case {
        const char* what;
        std::uint32_t head;
        std::uint32_t next;
    };
    // The head is written at header offset 9 and block 1024's link at its offset 4: 700 and 1100
    // are off the grid, 2048 equals the end of file, and 1024 linking to itself would loop.
    const Case cases[] = {{"head off the grid", 700, 0},
                          {"head at the end of file", 2048, 0},
                          {"link to itself", 1024, 1024},
                          {"link off the grid", 1024, 1100}};
    for (const Case& c : cases) {
        std::string bytes = FileOfBlocks(3);
        PutLE(bytes, 9, 4, c.head);
        PutLE(bytes, 1024 + 4, 4, c.next);
        WriteBytes("t.BLB", bytes);
        BlobTable t;
        t.Open();
        // The head and end of file are unchanged after the error, so the list is checked before
        // anything is popped.
        EXPECT_EQ(EngineCode([&] { t.file.AllocBlock(); }), engine::ErrBlobBuffersCorrupt) << c.what;
        EXPECT_EQ(t.file.Header().FreeHead, BlockOffset(c.head)) << c.what;
        EXPECT_EQ(t.file.GetEndOfFile(), BlockOffset(2048)) << c.what;
    }
}

TEST_F(BlobFileTest, OnlyBlocksOfTheFileAreFetched) {
    WriteBytes("t.BLB", FileOfBlocks(3));
    BlobTable t;
    t.Open();
    BlockPin block;
    // Offset 0 means no block: the call returns false without an error and leaves the pin empty.
    EXPECT_FALSE(t.file.GetBlock(BlockOffset(0), false, 1, block));
    EXPECT_FALSE(block);
    // Offsets off the grid (1, 511, 700), at or past the end of file (2048, 2560), or far beyond
    // it all fail, and none of them reaches the file: the only read is the header's at open.
    for (std::uint32_t offset : {1u, 511u, 700u, 2048u, 2560u, 0x7FFFFE00u}) {
        EXPECT_EQ(EngineCode([&] { t.file.GetBlock(BlockOffset(offset), true, 5, block); }),
                  engine::ErrBlobBuffersCorrupt)
            << offset;
    }
    EXPECT_TRUE(t.file.reads.size() == 1 && t.file.reads[0].offset == 0);
    EXPECT_EQ(t.file.GetEndOfFile(), BlockOffset(2048));
}

TEST_F(BlobFileTest, AReadAheadKeepsCachedDirtyAndPinnedBlocks) {
    WriteBytes("t.BLB", FileOfBlocks(8));
    BlobTable t;
    t.Open();
    // Block 3 stays pinned and dirty, while block 5's pin is dropped at once but the block stays
    // cached and dirty.
    BlockPin pinned = Fetch(t.file, 512 + 3 * B);
    pinned->SetTotalLength(33);
    Fetch(t.file, 512 + 5 * B)->SetTotalLength(55);
    // The file changes underneath: only the blocks not in hand take the new bytes.
    std::string bytes = ReadBytes("t.BLB");
    // Each block's total length at offset 14 becomes 100 + k on disk, so a freshly read block k
    // reports 100 + k.
    for (int k = 0; k < 8; ++k) PutLE(bytes, 512 + k * B + 14, 4, 100 + k);
    WriteBytes("t.BLB", bytes);
    t.file.reads.clear();
    // One read covers blocks 2 to 6, i.e. 5 * 512 bytes; the wanted block 2 reports 102, blocks 4
    // and 6 take the new bytes, and the dirty blocks 3 and 5 keep 33 and 55.
    BlockPin wanted = t.file.ReadBlocks(BlockOffset(512 + 2 * B), 5);
    EXPECT_EQ(t.file.reads, (std::vector<FileAccess>{{512 + 2 * B, 5 * B}}));
    EXPECT_EQ(wanted->TotalLength(), 102u);
    EXPECT_EQ(t.file.Blocks().Front(), wanted.Get());
    EXPECT_EQ(t.file.Blocks().Peek(BlockOffset(512 + 3 * B))->TotalLength(), 33u);
    EXPECT_EQ(t.file.Blocks().Peek(BlockOffset(512 + 5 * B))->TotalLength(), 55u);
    EXPECT_EQ(t.file.Blocks().Peek(BlockOffset(512 + 4 * B))->TotalLength(), 104u);
    EXPECT_EQ(t.file.Blocks().Peek(BlockOffset(512 + 6 * B))->TotalLength(), 106u);
    // Read ahead stops at the end of file, whatever the caller asks.
    t.file.reads.clear();
    // Block 7 is the last one, so a read-ahead of 50 is cut to a single block.
    Fetch(t.file, 512 + 7 * B, 50);
    EXPECT_EQ(t.file.reads, (std::vector<FileAccess>{{512 + 7 * B, B}}));
}

TEST_F(BlobFileTest, AFlushWritesDirtyBlocksInAscendingRuns) {
    WriteBytes("t.BLB", FileOfBlocks(12));
    BlobTable t;
    t.Open();
    // Blocks are dirtied in the order 9, 1, 2, 4, 3, and block 6 is only read; the flush sorts by
    // offset and joins neighbours, giving one write for blocks 1 to 4 and one for block 9.
    for (int k : {9, 1, 2, 4, 3}) Fetch(t.file, 512 + k * B)->SetNext(BlockOffset(512));
    Fetch(t.file, 512 + 6 * B);
    ASSERT_TRUE(t.file.FlushBlocks());
    EXPECT_EQ(t.file.writes, (std::vector<FileAccess>{{512 + 1 * B, 4 * B}, {512 + 9 * B, B}}));
    // With nothing dirty left, a second flush reports false.
    EXPECT_FALSE(t.file.FlushBlocks());
    const std::string bytes = ReadBytes("t.BLB");
    EXPECT_EQ(GetLE(bytes, 512 + 3 * B + 4, 4), 512u);
    EXPECT_EQ(GetLE(bytes, 512 + 6 * B + 4, 4), 0u);
}

// A shared change's flush moves the header's counter, which tells other programs to drop their blocks, only
// when the file changed: a change of records alone leaves the file untouched.
TEST_F(BlobFileTest, AChangeFlushWritesTheHeaderOnlyWhenTheFileChanged) {
    struct Case {
        const char* what;
        std::function<void(engine::TBlobFile&)> change;
        bool written;
    };
    const Case cases[] = {
        {"nothing", [](engine::TBlobFile&) {}, false},
        {"a block read", [](engine::TBlobFile& f) { Fetch(f, 512 + B); }, false},
        {"a block changed in place", [](engine::TBlobFile& f) { Fetch(f, 512 + B)->SetNext(BlockOffset(512)); },
         true},
        {"a block written before the flush",
         [](engine::TBlobFile& f) {
             // The blocks are written before the change flush, which must still count the file as
             // changed.
             Fetch(f, 512 + B)->SetNext(BlockOffset(512));
             ASSERT_TRUE(f.FlushBlocks());
         },
         true},
        {"a block freed", [](engine::TBlobFile& f) { f.FreeBlock(*Fetch(f, 512 + B)); }, true},
        {"a block appended", [](engine::TBlobFile& f) { f.AllocBlock()->MarkDirty(); }, true},
    };
    for (const Case& c : cases) {
        WriteBytes("t.BLB", FileOfBlocks(3));
        BlobTable t;
        t.Open();
        const std::uint32_t counter = t.file.Header().ChangeCounter;
        c.change(t.file);
        // The header write shows up as the access {0, 512}, and the counter at offset 0 rises by
        // one exactly when the file changed.
        t.file.FlushChange(true);
        const bool headerWritten =
            std::find(t.file.writes.begin(), t.file.writes.end(), FileAccess{0, 512}) != t.file.writes.end();
        EXPECT_EQ(headerWritten, c.written) << c.what;
        EXPECT_EQ(t.file.Header().ChangeCounter, counter + (c.written ? 1 : 0)) << c.what;
        EXPECT_EQ(GetLE(ReadBytes("t.BLB"), 0, 4), counter + (c.written ? 1 : 0)) << c.what;
        // Once written, the next flush of an untouched file writes nothing again.
        t.file.writes.clear();
        // Once the counter is written, a flush of the untouched file writes nothing.
        t.file.FlushChange(true);
        EXPECT_TRUE(t.file.writes.empty()) << c.what;
    }
}

TEST_F(BlobFileTest, AFullCacheOfPinnedBlocksIsCorruptOutsideATransaction) {
    // 65,535-byte blocks: the cache holds four.
    constexpr std::uint32_t Big = 65535;
    WriteBytes("t.BLB", FileOfBlocks(6, Big));
    BlobTable t(Big);
    t.Open();
    std::vector<BlockPin> pins;
    for (int k = 0; k < 4; ++k) pins.push_back(Fetch(t.file, 512 + k * Big));
    BlockPin block;
    // All four cached blocks are pinned, so a fifth fetch finds nothing to evict and fails.
    EXPECT_EQ(EngineCode([&] { t.file.GetBlock(BlockOffset(512 + 4 * Big), false, 1, block); }),
              engine::ErrBlobBuffersCorrupt);

    // Under the transaction lock the cache grows instead, by 256 blocks, and a trim takes it back.
    t.table.transaction = true;
    pins[0]->SetNext(BlockOffset(512));
    pins.push_back(Fetch(t.file, 512 + 4 * Big));
    EXPECT_EQ(t.file.Blocks().Capacity(), 4 + 256);
    EXPECT_EQ(t.file.Blocks().Count(), 5);
    EXPECT_TRUE(t.file.writes.empty());
    pins.clear();
    t.table.transaction = false;
    // With the pins dropped and the flag cleared, a trim brings the capacity and the count back to
    // four.
    t.file.TrimBlockCache();
    EXPECT_EQ(t.file.Blocks().Capacity(), 4);
    EXPECT_EQ(t.file.Blocks().Count(), 4);

    // Outside it, a cache full of dirty blocks writes them all before it evicts one.
    for (int k = 0; k < 4; ++k) Fetch(t.file, 512 + k * Big)->SetTotalLength(7);
    // The cache is full of dirty blocks, so fetching block 5 first writes all four in one run from
    // 512 of 4 * 65535 bytes.
    Fetch(t.file, 512 + 5 * Big);
    EXPECT_EQ(t.file.writes, (std::vector<FileAccess>{{512, 4 * static_cast<std::int32_t>(Big)}}));
}

TEST_F(BlobFileTest, AProtectedTableScramblesTheHeaderAndEachBlocksTwoParts) {
    BlobTable t;
    t.table.isProtected = true;
    t.Create();
    engine::TBlobBuffer value = Value(t.file, 3);
    Fill(value, "scrambled");
    value.SaveChain();
    t.file.FlushBlocks();
    t.file.WriteHeader(false);
    t.file.Close();

    // The expected image scrambles the header, the 18-byte block header and the payload as three
    // separate buffers with the same seed, not as one stream.
    std::string header = BlobHeaderImage(1, 0, 1024);
    header[17] = 1;
    engine::ScrambleBuffer(header.data(), header.size(), engine::DataSeed);
    std::string plain = BlobHeaderImage(1, 0, 1024);
    PutBlock(plain, 512, B, {0, 0, 9, 3, 9, "scrambled"});
    std::string blockHeader = plain.substr(512, 18);
    std::string payload = plain.substr(530, Payload);
    engine::ScrambleBuffer(blockHeader.data(), blockHeader.size(), engine::DataSeed);
    engine::ScrambleBuffer(payload.data(), payload.size(), engine::DataSeed);
    EXPECT_EQ(ReadBytes("t.BLB"), header + blockHeader + payload);

    // Reopening and reading the chain back gives the plain text, so loading undoes the scrambling
    // of both parts.
    t.Open();
    engine::TBlobBuffer reread = Value(t.file, 3, 512);
    reread.LoadChain();
    EXPECT_EQ(Text(reread), "scrambled");
}

TEST_F(BlobFileTest, AnotherHandlesHeaderWriteIsSeen) {
    WriteBytes("t.BLB", FileOfBlocks(2));
    // Two handles on one file: the reader opens first and sees no change.
    BlobTable reader(B, false);
    reader.Open();
    EXPECT_FALSE(reader.file.HeaderChanged());
    {
        BlobTable writer(B, false);
        writer.Open();
        // The block reaches the file before the header that counts it.
        writer.file.AllocBlock()->MarkDirty();
        ASSERT_TRUE(writer.file.FlushBlocks());
        writer.file.WriteHeader(false);
    }
    // The reader adopts the new header once, taking the end 512 + 3 * 512 and counter 2, after
    // which it reports no further change.
    EXPECT_TRUE(reader.file.HeaderChanged());
    EXPECT_EQ(reader.file.GetEndOfFile(), BlockOffset(512 + 3 * B));
    EXPECT_EQ(reader.file.Header().ChangeCounter, 2u);
    EXPECT_FALSE(reader.file.HeaderChanged());
}

TEST_F(BlobFileTest, ResetCutsTheFileToItsHeader) {
    std::string bytes = FileOfBlocks(3);
    // A free head of 1024 is planted so the reset visibly clears it along with the cut.
    PutLE(bytes, 9, 4, 1024);
    WriteBytes("t.BLB", bytes);
    BlobTable t;
    t.Open();
    t.file.ResetFile();
    EXPECT_EQ(ReadBytes("t.BLB").size(), 512u);
    EXPECT_EQ(t.file.GetEndOfFile(), BlockOffset(512));
    EXPECT_EQ(t.file.Header().FreeHead, BlockOffset(0));
    // The header in the file agrees with the cut at once.
    EXPECT_EQ(t.file.Header().HeaderChanged, 0);
    EXPECT_EQ(GetLE(ReadBytes("t.BLB"), 13, 4), 512u);
    EXPECT_EQ(GetLE(ReadBytes("t.BLB"), 9, 4), 0u);
}

TEST_F(BlobFileTest, CloseFreesTheOpenValuesAndTheBlocks) {
    WriteBytes("t.BLB", FileOfBlocks(3));
    BlobTable t;
    t.Open();
    // The block is dirtied but never flushed, so after the close its link at 512 + 4 still reads 0
    // on disk.
    Fetch(t.file, 512)->SetNext(BlockOffset(1024));
    t.file.OpenValues().push_back({1, std::make_unique<engine::TBlobBuffer>(Value(t.file, 1, 512))});
    t.file.Close();
    EXPECT_TRUE(t.file.OpenValues().empty());
    EXPECT_EQ(t.file.Blocks().Count(), 0);
    // Unwritten blocks go with them.
    EXPECT_EQ(GetLE(ReadBytes("t.BLB"), 512 + 4, 4), 0u);
}

TEST_F(BlobFileTest, TheLockOperationsAreTheSharedFilesLocks) {
    WriteBytes("t.BLB", FileOfBlocks(1));
    BlobTable writer(B, false);
    BlobTable reader(B, false);
    writer.Open();
    reader.Open();
    // With no retries a contended lock fails at once instead of waiting.
    engine::LockRetryPolicy noRetry;
    noRetry.Retries = 0;
    reader.file.Locks().SetRetryPolicy(noRetry);
    writer.file.Locks().SetRetryPolicy(noRetry);
    // A held read lock blocks the other handle's write lock, and a held write lock blocks a read
    // lock.
    ASSERT_TRUE(reader.file.ReadLock());
    EXPECT_FALSE(writer.file.WriteLock());
    EXPECT_TRUE(reader.file.ReadUnlock());
    EXPECT_TRUE(writer.file.WriteLock());
    EXPECT_FALSE(reader.file.ReadLock());
    EXPECT_TRUE(writer.file.WriteUnlock());
    // Closing drops the locks and forgets them.
    ASSERT_TRUE(reader.file.ReadLock());
    // Closing while holding the read lock releases it, so the writer's lock then succeeds.
    reader.file.Close();
    EXPECT_FALSE(reader.file.Locks().ReadHeld());
    EXPECT_TRUE(writer.file.WriteLock());
}

}  // namespace
