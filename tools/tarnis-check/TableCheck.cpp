/*
 * Builds the record, index, large-object and journal file names from the argument, and runs the
 * file checks in a fixed order on one TableCheck. That object carries the findings and the facts
 * each check leaves for the next. The result becomes the command's output and exit status. Once a
 * check marks the table unreadable, the later checks are skipped, and the findings gathered so far
 * are not printed.
 */
#include "tools/tarnis-check/TableCheck.h"

#include <algorithm>
#include <ostream>

#include "engine/base/EngineStrings.h"
#include "rtl/Format.h"
#include "rtl/Text.h"
#include "tools/tarnis-check/BlobFileCheck.h"
#include "tools/tarnis-check/CheckTexts.h"
#include "tools/tarnis-check/IndexFileCheck.h"
#include "tools/tarnis-check/JournalFileCheck.h"
#include "tools/tarnis-check/RecordFileCheck.h"

namespace tarnischeck {

namespace {

// Each file kind's check, in the order in which their facts build on each other.
using FileCheck = void (*)(TableCheck& check);
constexpr FileCheck FileChecks[] = {ReadJournalChange, CheckRecordFile, CheckIndexFile, CheckBlobFile};

// The trimmed name goes through engine::StripExtension and then takes the given extension.
std::string WithExtension(std::string_view tableName, std::string_view extension) {
    return engine::StripExtension(rtl::Trim(tableName)) + std::string(extension);
}

}  // namespace

TableFiles TableFileNames(std::string_view tableName) {
    return {WithExtension(tableName, ".DAT"), WithExtension(tableName, ".IDX"),
            WithExtension(tableName, ".BLB"), WithExtension(tableName, ".JNL")};
}

TableCheck::TableCheck(std::string_view tableName) : files_(TableFileNames(tableName)) {}

void TableCheck::Error(std::string_view file, std::string_view place, std::string text) {
    findings_.push_back({Severity::Error, std::string(file), std::string(place), std::move(text)});
}

void TableCheck::Warning(std::string_view file, std::string_view place, std::string text) {
    findings_.push_back({Severity::Warning, std::string(file), std::string(place), std::move(text)});
}

const PutBackView* TableCheck::PutBackOf(std::string_view fileName) const noexcept {
    if (!journal_.ChangeOpen) return nullptr;
    // The order matches the journal's numbering of its parts. Names must match these strings
    // exactly, which holds for checks that take their names from Files().
    const std::string_view names[] = {files_.DataFile, files_.IndexFile, files_.BlobFile};
    for (std::size_t part = 0; part < journal_.Files.size(); ++part) {
        if (names[part] == fileName) return &journal_.Files[part];
    }
    return nullptr;
}

void TableCheck::SetUnreadable(std::string reason) {
    unreadable_ = true;
    unreadableReason_ = std::move(reason);
}

bool TableCheck::HasErrors() const noexcept {
    // Only errors count, so warnings on their own give ExitClean.
    return std::any_of(findings_.begin(), findings_.end(),
                       [](const Finding& f) { return f.Level == Severity::Error; });
}

TableCheck CheckTable(std::string_view tableName) {
    TableCheck check(tableName);
    for (FileCheck fileCheck : FileChecks) {
        fileCheck(check);
        // The checks that follow depend on what this one read, so none of them runs once the table
        // is unreadable.
        if (check.Unreadable()) break;
    }
    return check;
}

int RunTarnisCheck(std::span<const std::string_view> arguments, std::ostream& out, std::ostream& err) {
    // A blank or surrounding-blank-only argument is rejected like a missing one.
    if (arguments.size() != 1 || rtl::Trim(arguments[0]).empty()) {
        err << texts::Usage << '\n';
        return ExitUnreadable;
    }
    // The terminal speaks UTF-8; table files and their names are Windows-1252.
    const TableCheck check = CheckTable(rtl::Utf8ToCp1252(arguments[0]));
    // This notice goes out even when the table then proves unreadable, ahead of the CannotRead
    // message.
    if (check.Journal().ChangeOpen)
        err << rtl::Cp1252ToUtf8(rtl::Format(texts::JournalChangePutBack, {check.Files().JournalFile}))
            << '\n';
    if (check.Unreadable()) {
        err << rtl::Cp1252ToUtf8(
                   rtl::Format(texts::CannotRead, {check.Files().DataFile, check.UnreadableReason()}))
            << '\n';
        return ExitUnreadable;
    }
    // Each finding is formatted in Windows-1252 and turned back to UTF-8 for the terminal.
    for (const Finding& finding : check.Findings()) out << rtl::Cp1252ToUtf8(FormatFinding(finding)) << '\n';
    return check.HasErrors() ? ExitErrors : ExitClean;
}

}  // namespace tarnischeck
