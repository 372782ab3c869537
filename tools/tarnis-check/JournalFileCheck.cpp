/*
 * Reads a table's journal, if it exists, and turns the change it holds open into put-back views
 * for the record, index and large-object files, which the later checks read through. The whole
 * journal is read at once and decoded by the engine. Each entry with bytes becomes a saved run at
 * its offset in its file's view, and each file takes its start length. ChangeOpen is set last, so
 * PutBackOf hands out no view before the views are filled.
 */
#include "tools/tarnis-check/JournalFileCheck.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/file/JournalLayout.h"
#include "engine/os/PosixFile.h"
#include "rtl/Format.h"
#include "tools/tarnis-check/CheckTexts.h"
#include "tools/tarnis-check/CheckedFile.h"

namespace tarnischeck {

namespace {

class JournalReader : public CheckedFile {
public:
    explicit JournalReader(TableCheck& check) : CheckedFile(check, check.Files().JournalFile) {}

    void Run() {
        if (!Exists()) return;
        std::string failure;
        if (!OpenShared(failure)) {
            Error(texts::FilePlace, failure);
            return;
        }
        // The file's real size bounds the one read, as the put-back's does (no file passes MaxFileSize).
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max<std::int64_t>(fileSize_, 0)));
        // The buffer keeps only the bytes actually read.
        bytes.resize(ReadAt(0, bytes.data(), bytes.size()));
        const auto change = engine::DecodeOpenJournalChange(bytes);
        // With no open change, the facts stay untouched and every file is checked as it lies.
        if (!change) return;
        const TableFiles& files = check_.Files();
        const std::string* names[] = {&files.DataFile, &files.IndexFile, &files.BlobFile};
        std::vector<bool> named(engine::JournalParts, false);
        JournalFacts& facts = check_.Journal();
        for (const auto& [entry, at] : change->Entries) {
            // A file is marked as named even by an entry with no bytes, so the missing-file check
            // covers it too.
            named[entry.Part] = true;
            if (entry.Count == 0) continue;
            // Runs are added in entry order, earliest first, which Apply relies on so that the
            // older bytes win where runs overlap. "at" is the entry's position in the journal's
            // bytes.
            facts.Files[entry.Part].Saved.emplace_back(
                entry.Offset,
                std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                          bytes.begin() + static_cast<std::ptrdiff_t>(at + entry.Count)));
        }
        for (std::uint8_t part = 0; part < engine::JournalParts; ++part) {
            facts.Files[part].StartLength = change->StartLengths[part];
            // Reported only for a file an entry names that is absent on disk.
            if (named[part] && !engine::DiskFileExists(*names[part])) {
                Error(texts::HeaderPlace, rtl::Format(texts::JournalFileMissing, {*names[part]}));
            }
        }
        facts.ChangeOpen = true;
    }
};

}  // namespace

void ReadJournalChange(TableCheck& check) {
    JournalReader(check).Run();
}

}  // namespace tarnischeck
