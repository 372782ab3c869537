// A small table with two indexes and a memo field, and changes of it cut short at any write by a failing
// write or by the death of the program making it: the journal's tests and tarnis-check's share them.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/blob/BlobBuffer.h"
#include "engine/os/PosixFile.h"
#include "engine/table/DataFile.h"
#include "tests/engine/support/RecordImages.h"
#include "tests/engine/support/RecordTestTable.h"
#include "tests/engine/support/StoredValues.h"
#include "tests/engine/support/TableDefs.h"
#include "tests/engine/support/TableFixture.h"

namespace enginetest::journaltable {

using engine::SlotNumber;

// "t": ID (autoincrement), CODE (the primary index), NAME ("ByName"), MEMO (large object, 64-byte blocks).
constexpr std::uint16_t CodeField = 2;
constexpr std::uint16_t NameField = 3;
constexpr std::uint16_t MemoField = 4;
inline const std::string ShortMemo(150, 'm');
inline const std::string LongMemo(400, 'l');

inline void CreateJournalTable(const std::string& name) {
    std::vector<engine::TFieldDesc> fields = {AutoIncDef(1, "ID"),
                                              FieldDef(CodeField, "CODE", engine::FieldTypeInteger),
                                              FieldDef(NameField, "NAME", engine::FieldTypeString, 20),
                                              FieldDef(MemoField, "MEMO", engine::FieldTypeBlob)};
    std::vector<engine::TIndexDescriptor> indexes = {IndexDef("", {CodeField}),
                                                     IndexDef("ByName", {NameField})};
    TableOptions options;
    options.blockSize = 64;
    CreateTable(name, fields, indexes, options);
}

inline void OpenTable(engine::TDataFile& table, const std::string& name, bool exclusive) {
    table.SetFileName(name);
    table.SetExclusive(exclusive);
    table.Open();
}

inline FieldValues Row(std::int32_t code, const std::string& name) {
    return {{CodeField, I32(code)}, {NameField, Str(name)}};
}

inline void InsertRow(engine::TDataFile& table, std::int32_t code, const std::string& name,
                      const std::string& memo) {
    std::vector<std::uint8_t> image = NewImage(table, Row(code, name));
    engine::CheckEngineResult(table.OpenBlob(false, MemoField, engine::BlobOpenReadWrite, image));
    engine::CheckEngineResult(
        table.WriteBlob(false, MemoField, Chars(memo), static_cast<std::int32_t>(memo.size()), 0, image));
    table.InsertRecord(image, true);
    table.FreeBlobs();
}

// The record in the slot gets the name and, when given, a new memo.
inline void ModifyRow(engine::TDataFile& table, SlotNumber slot, const std::string& name,
                      const std::string* memo) {
    GoToSlot(table, slot);
    std::vector<std::uint8_t> image(table.CurrentRecord()->Image().begin(),
                                    table.CurrentRecord()->Image().end());
    table.SetField(false, NameField, image, std::span<const std::uint8_t>(Str(name)));
    if (memo != nullptr) {
        engine::CheckEngineResult(table.OpenBlob(false, MemoField, engine::BlobOpenReadWrite, image));
        engine::CheckEngineResult(table.WriteBlob(false, MemoField, Chars(*memo),
                                                  static_cast<std::int32_t>(memo->size()), 0, image));
    }
    table.ModifyRecord(image, false, true);
    table.FreeBlobs();
}

// What every other program sees of the table: each index's records in its order, with their fields and memos.
inline std::string Contents(const std::string& name) {
    return IndexContents(name, [](engine::TDataFile& table, std::span<const std::uint8_t> image) {
        std::vector<std::uint8_t> code(4);
        table.GetField(false, CodeField, image, code);
        return std::to_string(GetLE(std::string(code.begin(), code.end()), 0, 4)) + "/" +
               StoredText(table, image, NameField) + "/" +
               std::to_string(ReadBlobValue(table, MemoField, image).size());
    });
}

// Six rows with memos; row 2's memo spans two chains' worth of blocks written apart.
inline void CreateBase(const std::string& name) {
    CreateJournalTable(name);
    engine::TDataFile table;
    OpenTable(table, name, true);
    for (int i = 1; i <= 6; ++i) InsertRow(table, i * 10, "n" + std::to_string(i), ShortMemo);
}

inline void CopyTable(const std::string& from, const std::string& to) {
    for (const char* e : {".DAT", ".IDX", ".BLB"})
        std::filesystem::copy_file(from + e, to + e, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(to + ".JNL");
}

// A change cut short, run on the table of the name.
struct CutChange {
    const char* Name;
    std::function<void(const std::string&)> Run;
};

inline const CutChange CutChanges[] = {
    {"insert",
     [](const std::string& t) {
         engine::TDataFile table;
         OpenTable(table, t, false);
         InsertRow(table, 35, "new", LongMemo);
     }},
    {"modify_with_memo_rewrite",
     [](const std::string& t) {
         engine::TDataFile table;
         OpenTable(table, t, false);
         ModifyRow(table, SlotNumber(2), "changed", &LongMemo);
     }},
    {"delete",
     [](const std::string& t) {
         engine::TDataFile table;
         OpenTable(table, t, false);
         DeleteSlot(table, SlotNumber(4));
     }},
    {"empty_table",
     [](const std::string& t) {
         engine::TDataFile table;
         OpenTable(table, t, true);
         table.EmptyTable();
     }},
    {"exclusive_close",
     [](const std::string& t) {
         engine::TDataFile table;
         OpenTable(table, t, true);
         InsertRow(table, 5, "first", ShortMemo);
         ModifyRow(table, SlotNumber(3), "renamed", &LongMemo);
         DeleteSlot(table, SlotNumber(6));
         table.Close();
     }},
};

// Runs the change with the nth write of the file failing (a write error, or the program killed there, in a
// child process); true when the fault was met.
inline bool RunCut(const CutChange& change, const std::string& table, const std::string& file, int n,
                   bool kill) {
    if (!kill) {
        EXPECT_TRUE(engine::ArmIoFault(engine::IoCall::Write, file, n, EIO));
        const int code = EngineCode([&] { change.Run(table); });
        const bool fired = engine::IoFaultFired();
        engine::DisarmIoFault();
        EXPECT_EQ(code != 0, fired) << code;
        return fired;
    }
    const pid_t child = fork();
    if (child == 0) {
        // The child never returns into the test: it dies at the write, or leaves at once when there is none.
        if (!engine::ArmIoFault(engine::IoCall::Write, file, n, engine::KillAtIoFault)) _exit(2);
        const int code = EngineCode([&] { change.Run(table); });
        _exit(code == 0 ? 0 : 3);
    }
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    if (WIFSIGNALED(status)) {
        EXPECT_EQ(WTERMSIG(status), SIGKILL);
        return true;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return false;
}

}  // namespace enginetest::journaltable
