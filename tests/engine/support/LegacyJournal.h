// Journals as copies of the program from before generations wrote them: a 24-byte header, entries after it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/file/JournalLayout.h"

namespace enginetest {

// The 24-byte header: magic "KVJRNL01", the state (0 finished, 1 open), the change id and the checksum of
// the 20 bytes before it.
inline std::string LegacyJournalHeader(std::uint32_t state, std::uint64_t changeId) {
    std::vector<std::uint8_t> bytes(engine::LegacyJournalHeaderSize, 0);
    const std::string magic = "KVJRNL01";
    std::copy(magic.begin(), magic.end(), bytes.begin());
    for (int i = 0; i < 4; ++i) bytes[8 + i] = static_cast<std::uint8_t>(state >> (8 * i));
    for (int i = 0; i < 8; ++i) bytes[12 + i] = static_cast<std::uint8_t>(changeId >> (8 * i));
    const std::uint32_t checksum = engine::JournalChecksum(std::span<const std::uint8_t>(bytes).first(20));
    for (int i = 0; i < 4; ++i) bytes[20 + i] = static_cast<std::uint8_t>(checksum >> (8 * i));
    return std::string(bytes.begin(), bytes.end());
}

// An entry of the change that saves the bytes at the offset of the file (JournalRecordFile, ...).
inline std::string LegacyJournalEntry(std::uint64_t changeId, std::uint8_t part, std::int64_t offset,
                                      const std::string& saved) {
    std::vector<std::uint8_t> entry(engine::JournalEntryHeaderSize);
    const std::vector<std::uint8_t> bytes(saved.begin(), saved.end());
    engine::EncodeJournalEntry(
        {changeId, part, 0, offset, static_cast<std::uint32_t>(bytes.size())}, bytes,
        std::span<std::uint8_t, engine::JournalEntryHeaderSize>(entry.data(), entry.size()));
    return std::string(entry.begin(), entry.end()) + saved;
}

}  // namespace enginetest
