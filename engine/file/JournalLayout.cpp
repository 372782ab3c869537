/*
 * Lays out the journal's header, ring slots and entries as bytes and reads them back, with a
 * checksum over each so that torn or stale bytes decode as nothing. The encoders fill or zero
 * their fixed buffers and write the checksum last. Each decoder checks the checksum and every
 * field's range before it returns a value. An entry's checksum is chained: the checksum of its
 * header bytes seeds the one over its saved bytes. DecodeOpenJournalChange walks the entries from
 * the end of the header, stops at the first one that fails, and gathers each file's starting
 * length so the change can be put back.
 */
#include "engine/file/JournalLayout.h"

#include <algorithm>
#include <array>
#include <bit>
#include <string_view>

#include "engine/base/FileBytes.h"

namespace engine {

namespace {

constexpr std::string_view JournalMagic = "KVJRNL02";
constexpr std::string_view LegacyJournalMagic = "KVJRNL01";
// Each header's checksum covers what precedes it.
constexpr std::size_t HeaderChecksumOffset = 28;
// The 24-byte header has no generation, so its checksum follows the change id directly.
constexpr std::size_t LegacyHeaderChecksumOffset = 20;
// The generation takes 0 .. 7, the counts 8 .. 10 and a zero byte 11, so the ranges begin at 12.
constexpr std::size_t SlotRangesOffset = 12;
// With 16 ranges a slot is 144 bytes, and its checksum sits at 140.
constexpr std::size_t SlotChecksumOffset = JournalSlotSize - 4;
// A slot's checksum starts from this seed (the bytes "slot"), so that a slot of zeros never passes it.
constexpr std::uint32_t SlotChecksumSeed = 0x746F6C73;
// An entry's fields take 29 bytes (id 8, file 1, length 8, offset 8, count 4), followed by 4 bytes
// of checksum, for JournalEntryHeaderSize 33.
constexpr std::size_t EntryChecksumOffset = 29;
// A file is never longer than this (MaxFileSize in the file layer): a length or offset beyond it is damage.
constexpr std::int64_t LargestFileLength = 0x7FFFFFFF;

}  // namespace

std::uint32_t JournalChecksum(std::span<const std::uint8_t> bytes, std::uint32_t seed) noexcept {
    // Four lanes of eight bytes a step, each mixed by multiplication and rotation (the constants are the
    // 64-bit golden ratio and a large odd prime), folded at the end: a journal entry saves parts of pages,
    // and a byte-at-a-time sum would cost more than the page's writes.
    constexpr std::uint64_t Golden = 0x9E3779B97F4A7C15u;
    constexpr std::uint64_t Mixer = 0xC2B2AE3D27D4EB4Fu;
    // Folding the size into the first lane keeps apart inputs that differ only by trailing zero
    // bytes, because the tail below packs bytes that are not there as zeros.
    std::array<std::uint64_t, 4> lanes{seed ^ (bytes.size() * Golden), Golden, Mixer, ~std::uint64_t{seed}};
    std::size_t at = 0;
    // Example: 45 bytes take one 32-byte step, then one 8-byte word at 32, then 5 tail bytes from
    // 40.
    for (; at + 32 <= bytes.size(); at += 32) {
        for (std::size_t lane = 0; lane < lanes.size(); ++lane) {
            lanes[lane] ^= LoadU64(bytes.data() + at + 8 * lane) * Mixer;
            lanes[lane] = std::rotl(lanes[lane], 31) * Golden;
        }
    }
    std::uint64_t hash =
        lanes[0] ^ std::rotl(lanes[1], 7) ^ std::rotl(lanes[2], 12) ^ std::rotl(lanes[3], 18);
    for (; at + 8 <= bytes.size(); at += 8) {
        hash ^= LoadU64(bytes.data() + at) * Mixer;
        hash = std::rotl(hash, 31) * Golden;
    }
    std::uint64_t tail = 0;
    // Tail bytes go in from the lowest byte up; when none are left, tail stays 0 and the xor below
    // changes nothing.
    for (std::size_t shift = 0; at < bytes.size(); ++at, shift += 8)
        tail |= std::uint64_t{bytes[at]} << shift;
    hash ^= tail * Mixer;
    // The shifts and the multiply spread the high bits into the low 32 that are returned.
    hash ^= hash >> 29;
    hash *= Golden;
    hash ^= hash >> 32;
    return static_cast<std::uint32_t>(hash);
}

void EncodeJournalHeader(const JournalHeader& header,
                         std::span<std::uint8_t, JournalHeaderSize> bytes) noexcept {
    std::fill(bytes.begin(), bytes.end(), 0);
    std::copy(JournalMagic.begin(), JournalMagic.end(), bytes.begin());
    StoreU32(bytes.data() + 8, static_cast<std::uint32_t>(header.State));
    StoreU64(bytes.data() + 12, header.ChangeId);
    StoreU64(bytes.data() + 20, header.Generation);
    // The checksum is taken last, over bytes 0 .. 27 once every field is in place.
    StoreU32(bytes.data() + HeaderChecksumOffset, JournalChecksum(bytes.first(HeaderChecksumOffset)));
}

std::optional<JournalHeader> DecodeJournalHeader(std::span<const std::uint8_t> bytes) noexcept {
    const auto magicIs = [&](std::string_view magic) {
        return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
    };
    // Each magic is compared over its full length, and only after a match is the header's format
    // fixed.
    const bool legacy = magicIs(LegacyJournalMagic);
    if (!legacy && !magicIs(JournalMagic)) return std::nullopt;
    const std::size_t checksumAt = legacy ? LegacyHeaderChecksumOffset : HeaderChecksumOffset;
    // The size is checked once the format is known, so a 24-byte legacy header passes where a
    // current one needs 32.
    if (bytes.size() < checksumAt + 4) return std::nullopt;
    // The checksum is checked before the state, so a damaged state field is rejected as damage.
    if (LoadU32(bytes.data() + checksumAt) != JournalChecksum(bytes.first(checksumAt))) return std::nullopt;
    const std::uint32_t state = LoadU32(bytes.data() + 8);
    if (state != static_cast<std::uint32_t>(JournalState::Finished) &&
        state != static_cast<std::uint32_t>(JournalState::Open))
        return std::nullopt;
    // A legacy header carries no generation and keeps 0.
    JournalHeader header{static_cast<JournalState>(state), LoadU64(bytes.data() + 12), 0, legacy};
    if (!legacy) header.Generation = LoadU64(bytes.data() + 20);
    return header;
}

void EncodeJournalSlot(const JournalSlot& slot, std::span<std::uint8_t, JournalSlotSize> bytes) noexcept {
    // The fill leaves byte 11 and the unused range fields zero, so the same slot always yields the
    // same checksum.
    std::fill(bytes.begin(), bytes.end(), 0);
    StoreU64(bytes.data(), slot.Generation);
    std::copy(slot.Counts.begin(), slot.Counts.end(), bytes.begin() + 8);
    std::size_t ranges = 0;
    // Whole-file counts add no ranges, and the sum is capped at JournalSlotRanges, so no more than
    // 16 ranges are written.
    for (const std::uint8_t count : slot.Counts) ranges += count == JournalWholeFile ? 0 : count;
    for (std::size_t i = 0; i < std::min(ranges, JournalSlotRanges); ++i) {
        std::uint8_t* at = bytes.data() + SlotRangesOffset + 8 * i;
        // Ranges from JournalChanges lie in 0 .. JournalFileLimit, which fits in a u32.
        StoreU32(at, static_cast<std::uint32_t>(slot.Ranges[i].Start));
        StoreU32(at + 4, static_cast<std::uint32_t>(slot.Ranges[i].End));
    }
    StoreU32(bytes.data() + SlotChecksumOffset,
             JournalChecksum(bytes.first(SlotChecksumOffset), SlotChecksumSeed));
}

std::optional<JournalSlot> DecodeJournalSlot(std::span<const std::uint8_t, JournalSlotSize> bytes) noexcept {
    if (LoadU32(bytes.data() + SlotChecksumOffset) !=
        JournalChecksum(bytes.first(SlotChecksumOffset), SlotChecksumSeed))
        return std::nullopt;
    JournalSlot slot;
    // Counts and ranges are read only once the checksum has passed.
    slot.Generation = LoadU64(bytes.data());
    std::size_t ranges = 0;
    for (std::uint8_t part = 0; part < JournalParts; ++part) {
        slot.Counts[part] = bytes[8 + part];
        if (slot.Counts[part] != JournalWholeFile) ranges += slot.Counts[part];
    }
    // Rejecting counts that sum past 16 keeps the loop below within Ranges.
    if (ranges > JournalSlotRanges) return std::nullopt;
    for (std::size_t i = 0; i < ranges; ++i) {
        const std::uint8_t* at = bytes.data() + SlotRangesOffset + 8 * i;
        JournalRange& range = slot.Ranges[i];
        range.Start = LoadU32(at);
        range.End = LoadU32(at + 4);
        // Read as u32, a value is never negative; an empty or reversed range, or one past
        // JournalFileLimit, rejects the whole slot.
        if (range.Start >= range.End || range.End > JournalFileLimit) return std::nullopt;
    }
    return slot;
}

void EncodeJournalEntry(const JournalEntry& entry, std::span<const std::uint8_t> saved,
                        std::span<std::uint8_t, JournalEntryHeaderSize> bytes) noexcept {
    // The stores cover all 33 bytes, so no fill is needed.
    StoreU64(bytes.data(), entry.ChangeId);
    bytes[8] = entry.Part;
    StoreU64(bytes.data() + 9, static_cast<std::uint64_t>(entry.StartLength));
    StoreU64(bytes.data() + 17, static_cast<std::uint64_t>(entry.Offset));
    StoreU32(bytes.data() + 25, entry.Count);
    // The 29 header bytes seed the saved bytes' checksum, so a header paired with other saved
    // bytes fails.
    StoreU32(bytes.data() + EntryChecksumOffset,
             JournalChecksum(saved, JournalChecksum(bytes.first(EntryChecksumOffset))));
}

std::optional<JournalEntry> DecodeJournalEntry(std::span<const std::uint8_t> bytes,
                                               std::uint64_t changeId) noexcept {
    // The size is checked before any field is loaded.
    if (bytes.size() < JournalEntryHeaderSize) return std::nullopt;
    JournalEntry entry;
    entry.ChangeId = LoadU64(bytes.data());
    entry.Part = bytes[8];
    entry.StartLength = static_cast<std::int64_t>(LoadU64(bytes.data() + 9));
    entry.Offset = static_cast<std::int64_t>(LoadU64(bytes.data() + 17));
    entry.Count = LoadU32(bytes.data() + 25);
    if (entry.ChangeId != changeId || entry.Part >= JournalParts) return std::nullopt;
    // The size is at least 33 here, so the subtraction cannot wrap.
    if (entry.Count > bytes.size() - JournalEntryHeaderSize) return std::nullopt;
    // Offset + Count <= LargestFileLength is written as a subtraction so the sum never overflows:
    // offset 0x7FFFFF00 with count 0x100 fails. Saved bytes require StartLength 0.
    if (entry.StartLength < 0 || entry.StartLength > LargestFileLength || entry.Offset < 0 ||
        entry.Offset > LargestFileLength - std::int64_t{entry.Count} ||
        (entry.Count != 0 && entry.StartLength != 0))
        return std::nullopt;
    const auto saved = bytes.subspan(JournalEntryHeaderSize, entry.Count);
    // The checksum comes last, once Count is known to fit, so that the subspan is within bounds.
    if (LoadU32(bytes.data() + EntryChecksumOffset) !=
        JournalChecksum(saved, JournalChecksum(bytes.first(EntryChecksumOffset))))
        return std::nullopt;
    return entry;
}

std::optional<OpenJournalChange> DecodeOpenJournalChange(std::span<const std::uint8_t> journal) {
    const auto header = DecodeJournalHeader(journal);
    // A header that fails to decode, or a finished one, leaves nothing to put back.
    if (!header || header->State != JournalState::Open) return std::nullopt;
    OpenJournalChange change;
    change.Header = *header;
    // Entries start at 24 for a legacy header and at 32 otherwise.
    for (std::size_t at = header->Size(); at < journal.size();) {
        const auto entry = DecodeJournalEntry(journal.subspan(at), header->ChangeId);
        // The first entry that fails ends the change: the write it was to precede never happened.
        if (!entry) break;
        // Only each file's first length entry is kept, as the file's length when the change began,
        // before any later cut or lengthening.
        if (entry->Count == 0 && !change.StartLengths[entry->Part])
            change.StartLengths[entry->Part] = entry->StartLength;
        change.Entries.push_back({*entry, at + JournalEntryHeaderSize});
        // Example: an entry at 32 with Count 100 has its saved bytes at 65 .. 164, and the next
        // entry starts at 165.
        at += JournalEntryHeaderSize + entry->Count;
    }
    return change;
}

}  // namespace engine
