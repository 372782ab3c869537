// The rollback journal's stored structures: its header and its entries, each with an encode/decode pair.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace engine {

// The journal file (".JNL") beside the table's files starts with its header:
//
// | Offset | Size | Header field                                                                  |
// |--------|------|-------------------------------------------------------------------------------|
// | 0      | 8    | magic "KVJRNL02"                                                              |
// | 8      | 4    | state: 0 finished (nothing to put back), 1 open (a change is being written)   |
// | 12     | 8    | the change's id: its entries carry it, so that an older change's entries      |
// |        |      | left further on in the file are never taken for this one's                    |
// | 20     | 8    | the generation: finished, that of the table's last change; open, the one the  |
// |        |      | change under way takes when it is finished or put back                        |
// | 28     | 4    | checksum of bytes 0 .. 27                                                     |
//
// A finished journal holds after the header the ring of the table's last JournalRingSlots changes, newest
// first, each in a slot of JournalSlotSize bytes, so that the one read that finds the generation moved also
// tells what changed:
//
// | Offset | Size   | Slot field                                                                  |
// |--------|--------|-----------------------------------------------------------------------------|
// | 0      | 8      | the generation the change gave the table                                    |
// | 8      | 3      | per file (record, index, large-object): its count of ranges, or 255 when    |
// |        |        | any byte of it, its length too, may have changed                            |
// | 11     | 1      | 0                                                                           |
// | 12     | 8 each | JournalSlotRanges ranges: start, end (u32 each; end excluded, 0x80000000    |
// |        |        | past any end), the record file's first, then the index and large-object     |
// |        |        | files'; the rest zero                                                       |
// | S - 4  | 4      | checksum of bytes 0 .. S - 5, seeded so that a slot of zeros fails it        |
//
// An open journal holds the change's entries from the end of the header on, over the ring: the change's
// mark of being finished writes the ring back with the header, the change's own slot first. Entries follow
// one another, each written before the bytes it saves are overwritten:
//
// | Offset | Size   | Entry field                                                                 |
// |--------|--------|-----------------------------------------------------------------------------|
// | 0      | 8      | the change's id                                                             |
// | 8      | 1      | the file: 0 record file, 1 index file, 2 large-object file                  |
// | 9      | 8      | with no saved bytes: the file's length when the change began, to cut or     |
// |        |        | lengthen it back to (written before the change first lengthens or cuts it); |
// |        |        | with saved bytes: 0                                                         |
// | 17     | 8      | the offset of the saved bytes                                               |
// | 25     | 4      | the count of saved bytes                                                    |
// | 29     | 4      | checksum of bytes 0 .. 28 and the saved bytes                               |
// | 33     | count  | the saved bytes, as they were before the change                             |
//
// An entry cut short by a killed program fails its checksum: the write it was to precede never happened, so
// the entries before it are the whole of what is to be put back. A header cut short reads as no header: a
// torn first write left the data files untouched, a torn last write left them whole.
//
// Journals written before generations existed have a header of 24 bytes (magic "KVJRNL01", then the state,
// the change id and the checksum of bytes 0 .. 19 as above) and their entries from offset 24; they are still
// read, and an open one is put back.

inline constexpr std::size_t JournalHeaderSize = 32;
inline constexpr std::size_t LegacyJournalHeaderSize = 24;
inline constexpr std::size_t JournalEntryHeaderSize = 33;
// The record, index and large-object files, by their numbers in entries and slots.
inline constexpr std::uint8_t JournalParts = 3;
inline constexpr std::uint8_t JournalRecordFile = 0;
inline constexpr std::uint8_t JournalIndexFile = 1;
inline constexpr std::uint8_t JournalBlobFile = 2;
// The changes the ring keeps. Measured with eight programs changing one table (the engine's stress test): a
// check finds itself 1 to 8 changes behind most often, a walk between two read-ahead runs or a program that
// waited longer now and then dozens; 16 slots told 92 % of the checks what changed, 28 about 96 %, 64 about
// 98.5 %, while each slot more costs every check's read and every change's mark 144 bytes.
inline constexpr std::size_t JournalRingSlots = 28;
// The ranges one slot keeps. A shared change of that table wrote 3 to 21 runs of bytes (a record slot, the
// leaves and the pages above them of each index, large-object blocks, the three headers), 97 % of them 16 or
// fewer; a change that writes more has its closest ranges merged.
inline constexpr std::size_t JournalSlotRanges = 16;
inline constexpr std::size_t JournalSlotSize = 12 + 8 * JournalSlotRanges + 4;
inline constexpr std::size_t JournalRingSize = JournalRingSlots * JournalSlotSize;
// The header and the ring lie in the file's first 4096 bytes, one page of the operating system's cache, so
// that a program killed while it marks its change finished leaves the whole mark or none of it.
static_assert(JournalHeaderSize + JournalRingSize <= 4096);
// A count of ranges that stands for the whole file.
inline constexpr std::uint8_t JournalWholeFile = 255;
// A file is never longer than 0x7FFFFFFF bytes (MaxFileSize in the file layer): a range ending here reaches
// past the end of any.
inline constexpr std::int64_t JournalFileLimit = 0x80000000;

enum class JournalState : std::uint32_t { Finished = 0, Open = 1 };

struct JournalHeader {
    JournalState State = JournalState::Finished;
    std::uint64_t ChangeId = 0;
    std::uint64_t Generation = 0;
    // A header of the 24-byte format: no generation, entries from offset 24.
    bool Legacy = false;

    std::size_t Size() const noexcept { return Legacy ? LegacyJournalHeaderSize : JournalHeaderSize; }
};

// start .. end (end excluded) of one file.
struct JournalRange {
    std::int64_t Start = 0;
    std::int64_t End = 0;
};

// One slot of the ring.
struct JournalSlot {
    std::uint64_t Generation = 0;
    // Per file: the count of its ranges, or JournalWholeFile.
    std::array<std::uint8_t, JournalParts> Counts{};
    // The record file's ranges first, then the index and large-object files'.
    std::array<JournalRange, JournalSlotRanges> Ranges{};
};

struct JournalEntry {
    std::uint64_t ChangeId = 0;
    std::uint8_t Part = 0;
    // A length entry's length (Count 0); 0 for saved bytes.
    std::int64_t StartLength = 0;
    std::int64_t Offset = 0;
    std::uint32_t Count = 0;
};

// A 32-bit checksum of the bytes, continued from a previous one (the seed).
std::uint32_t JournalChecksum(std::span<const std::uint8_t> bytes, std::uint32_t seed = 0) noexcept;

// Always in the current format (Legacy is ignored).
void EncodeJournalHeader(const JournalHeader& header,
                         std::span<std::uint8_t, JournalHeaderSize> bytes) noexcept;
// The header of either format at the start of the bytes; none for one whose magic, checksum or state is
// wrong, or that does not fit in them: there is nothing to put back.
std::optional<JournalHeader> DecodeJournalHeader(std::span<const std::uint8_t> bytes) noexcept;

void EncodeJournalSlot(const JournalSlot& slot, std::span<std::uint8_t, JournalSlotSize> bytes) noexcept;
// None for a slot whose checksum fails (a slot never written, or written over by an open change's entries),
// whose counts pass the slot's room, or whose ranges are empty, reversed or past JournalFileLimit.
std::optional<JournalSlot> DecodeJournalSlot(std::span<const std::uint8_t, JournalSlotSize> bytes) noexcept;

// The entry's header, its checksum taken over it and the saved bytes.
void EncodeJournalEntry(const JournalEntry& entry, std::span<const std::uint8_t> saved,
                        std::span<std::uint8_t, JournalEntryHeaderSize> bytes) noexcept;
// The entry at the start of the bytes (the rest of the journal): none unless its header, its count and its
// checksum all fit in them and it belongs to the change given; its file, length and offset are checked too
// (saved bytes lie within the largest file).
std::optional<JournalEntry> DecodeJournalEntry(std::span<const std::uint8_t> bytes,
                                               std::uint64_t changeId) noexcept;

// The open change a whole journal holds, as it is put back: the entries from the header on up to the first
// that does not decode (the write it was to precede never happened), each with where its saved bytes lie in
// the journal, and each file's length when the change began (its first length entry).
struct OpenJournalChange {
    struct Saved {
        JournalEntry Entry;
        std::size_t BytesAt = 0;
    };
    JournalHeader Header;
    std::vector<Saved> Entries;
    std::array<std::optional<std::int64_t>, JournalParts> StartLengths{};
};
// None when the journal holds no open change (a header that does not decode reads as finished).
std::optional<OpenJournalChange> DecodeOpenJournalChange(std::span<const std::uint8_t> journal);

}  // namespace engine
