#include "tools/tarnis-check/JournalFileCheck.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/file/JournalLayout.h"
#include "tests/engine/support/LegacyJournal.h"
#include "tests/engine/support/RecordImages.h"
#include "tests/engine/support/TableFixture.h"
#include "tests/tools/tarnis-check/FindingMatch.h"
#include "tools/tarnis-check/CheckTexts.h"
#include "tools/tarnis-check/TableCheck.h"

namespace {

using namespace enginetest;

using JournalFileCheckTest = TableTest;

std::string CurrentHeader(engine::JournalState state) {
    std::array<std::uint8_t, engine::JournalHeaderSize> bytes{};
    engine::EncodeJournalHeader({state, 3, 1234}, bytes);
    return std::string(bytes.begin(), bytes.end());
}

// A journal in either format: only a change left open is a finding, and an error, until the next program
// puts it back; a finished journal with its ring of changes is none.
TEST_F(JournalFileCheckTest, OnlyAChangeLeftOpenIsAFinding) {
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
        EXPECT_EQ(check.HasErrors(), c.open) << c.name << tarnischecktest::Describe(check.Findings());
        EXPECT_EQ(check.Findings().size(), c.open ? 1u : 0u)
            << c.name << tarnischecktest::Describe(check.Findings());
        EXPECT_EQ(tarnischecktest::HasFinding(check.Findings(), tarnischeck::Severity::Error, "crafted/t.JNL",
                                              tarnischeck::texts::HeaderPlace,
                                              tarnischeck::texts::JournalChangeOpen),
                  c.open)
            << c.name;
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

}  // namespace
