#include "tools/tarnis-check/JournalFileCheck.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/file/JournalLayout.h"
#include "engine/records/DataFileHeader.h"
#include "tests/engine/support/JournalTable.h"
#include "tests/engine/support/LegacyJournal.h"
#include "tests/engine/support/RawTableFile.h"
#include "tests/engine/support/TableFixture.h"
#include "tests/tools/tarnis-check/FindingMatch.h"
#include "tools/tarnis-check/TableCheck.h"

namespace {

namespace fs = std::filesystem;
using namespace enginetest;
using namespace enginetest::journaltable;

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

Outcome RunCommand(std::string_view table) {
    std::ostringstream out;
    std::ostringstream err;
    const std::vector<std::string_view> arguments{table};
    const int status = tarnischeck::RunTarnisCheck(arguments, out, err);
    return {status, out.str(), err.str()};
}

// Every byte of the table's four files, by extension.
std::map<std::string, std::string> RawFiles(const std::string& table) {
    std::map<std::string, std::string> files;
    for (const char* extension : {".DAT", ".IDX", ".BLB", ".JNL"}) {
        std::ifstream in(table + extension, std::ios::binary);
        files[extension] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
}

// Whether the journal's header calls its change open, read apart from the engine and the check.
bool JournalOpen(const std::string& table) {
    const std::string journal = RawFiles(table).at(".JNL");
    const auto header = engine::DecodeJournalHeader(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(journal.data()), journal.size()));
    return header && header->State == engine::JournalState::Open;
}

std::string Notice(const std::string& table) {
    return "tarnis-check: " + table +
           ".JNL holds a change cut short, which the next program that opens the table puts back; the table "
           "is checked as it will be then\n";
}

using JournalFileCheckTest = TableTest;

std::string CurrentHeader(engine::JournalState state) {
    std::array<std::uint8_t, engine::JournalHeaderSize> bytes{};
    engine::EncodeJournalHeader({state, 3, 1234}, bytes);
    return std::string(bytes.begin(), bytes.end());
}

// A journal in either format holds a change left open only when its header reads so, and is no finding either
// way: the table is checked as the put-back leaves it; a finished journal with its ring of changes is none.
TEST_F(JournalFileCheckTest, EitherFormatHoldsAnOpenChangeOnlyWhenItsHeaderReadsSo) {
    struct Case {
        const char* name;
        std::string journal;
        bool open;
    };
    const Case cases[] = {
        {"finished", CurrentHeader(engine::JournalState::Finished), false},
        {"open", CurrentHeader(engine::JournalState::Open), true},
        {"finished, of the old format", LegacyJournalHeader(0, 3), false},
        {"open, of the old format", LegacyJournalHeader(1, 3), true},
        {"cut short", CurrentHeader(engine::JournalState::Open).substr(0, 20), false},
        {"empty", "", false},
    };
    std::filesystem::create_directory("crafted");
    CreateSimpleTable("crafted/t");
    for (const Case& c : cases) {
        std::ofstream("crafted/t.JNL", std::ios::binary) << c.journal;
        const tarnischeck::TableCheck check = tarnischeck::CheckTable("crafted/t");
        EXPECT_TRUE(check.Findings().empty()) << c.name << tarnischecktest::Describe(check.Findings());
        EXPECT_EQ(check.Journal().ChangeOpen, c.open) << c.name;
    }
    // A journal as shared changes leave it: the header and the ring of their ranges.
    CreateSimpleTable("t");
    engine::TDataFile table;
    table.SetFileName("t");
    table.Open();
    for (int id = 1; id <= 3; ++id) Insert(table, {{1, I32(id)}});
    table.Close();
    EXPECT_GT(std::filesystem::file_size("t.JNL"), engine::JournalHeaderSize + engine::JournalRingSize - 1);
    const tarnischeck::TableCheck check = tarnischeck::CheckTable("t");
    EXPECT_TRUE(check.Findings().empty()) << tarnischecktest::Describe(check.Findings());
}

// A station killed at any write of a change leaves a table that every program will see whole once the next
// one puts the change back: the check reports it clean, tells of the change, and writes nothing.
TEST_F(JournalFileCheckTest, ATableKilledAtAnyWriteIsCheckedAsThePutBackLeavesIt) {
    CreateBase("base");
    for (const CutChange& change : CutChanges) {
        int open = 0;
        for (const char* extension : {".DAT", ".IDX", ".BLB", ".JNL"}) {
            for (int n = 1;; ++n) {
                SCOPED_TRACE(std::string(change.Name) + " killed at write " + std::to_string(n) + " of " +
                             extension);
                CopyTable("base", "cut");
                {
                    engine::TDataFile opened;
                    OpenTable(opened, "cut", false);
                }
                if (!RunCut(change, "cut", std::string("cut") + extension, n, true)) break;
                const auto files = RawFiles("cut");
                const bool hot = JournalOpen("cut");
                open += hot ? 1 : 0;
                const Outcome outcome = RunCommand("cut");
                EXPECT_EQ(outcome.status, tarnischeck::ExitClean);
                EXPECT_EQ(outcome.out, "");
                EXPECT_EQ(outcome.err, hot ? Notice("cut") : "");
                EXPECT_EQ(RawFiles("cut"), files);
            }
        }
        // Most cuts fall between the journal's first write and its mark.
        EXPECT_GT(open, 3) << change.Name;
    }
}

// What the put-back does not mend is reported as on any table, and so is a change nobody can put back;
// entries torn after the last whole one are the normal end of a change cut short.
TEST_F(JournalFileCheckTest, DamageBehindAnOpenChangeIsStillReported) {
    struct Case {
        const char* name;
        std::function<void()> alter;
        int status;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"a torn entry after the whole ones",
         [] { std::ofstream("t.JNL", std::ios::binary | std::ios::app) << std::string(40, '\x5a'); },
         tarnischeck::ExitClean, ""},
        {"a slot the change leaves alone", [] { PatchFile("t.DAT", engine::SlotAreaStart(4), 1, 7); },
         tarnischeck::ExitErrors,
         "error: t.DAT: slot 1: the status is 7, neither 0 (active) nor 1 (deleted)\n"},
        {"a large-object file gone", [] { fs::remove("t.BLB"); }, tarnischeck::ExitErrors,
         "error: t.JNL: header: the journal holds a change cut short of t.BLB, which does not exist: no "
         "program can put it back\n"},
    };
    CreateBase("base");
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        CopyTable("base", "t");
        {
            engine::TDataFile opened;
            OpenTable(opened, "t", false);
        }
        // The insert dies at its first index write: its record, memo and journal are written.
        ASSERT_TRUE(RunCut(CutChanges[0], "t", "t.IDX", 1, true));
        ASSERT_TRUE(JournalOpen("t"));
        test.alter();
        const Outcome outcome = RunCommand("t");
        EXPECT_EQ(outcome.status, test.status);
        if (test.status == tarnischeck::ExitClean) {
            EXPECT_EQ(outcome.out, test.out);
        } else {
            EXPECT_NE(outcome.out.find(test.out), std::string::npos) << outcome.out;
        }
        EXPECT_EQ(outcome.err, Notice("t"));
        for (const char* extension : {".DAT", ".IDX", ".BLB", ".JNL"})
            fs::remove(std::string("t") + extension);
    }
}

}  // namespace
