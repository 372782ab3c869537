/*
 * Collects, per file of the table, the byte ranges a change wrote, or a flag that the whole file
 * changed, and converts them to and from the fixed-size slot the journal's ring stores. Note
 * clamps each range and merges it into the file's last range when the two meet, so a run of
 * neighbouring writes stays one range. Normalise sorts and merges the rest, and Coarsen then
 * closes the narrowest gaps until the count fits a limit. A whole-file flag empties that file's
 * ranges and turns later notes of it into no-ops. ToSlot and Add(slot) pack and unpack the ranges
 * in file order with one cursor shared by all files.
 */
#include "engine/file/JournalChanges.h"

#include <algorithm>

namespace engine {

namespace {

// A change noting more ranges than this in one file (an exclusive table's flush of a bulk load) has them
// merged down to a quarter as it goes, so that its notes never outgrow the writes themselves.
constexpr std::size_t NotesBeforeCompacting = 4096;

}  // namespace

void JournalChanges::NoteWrite(std::uint8_t part, std::int64_t offset, std::int64_t count) {
    // A count of 0 means a cut or lengthening, so the range runs to JournalFileLimit: NoteWrite(0,
    // 100, 0) notes 100 .. 0x80000000.
    Note(part, {offset, count == 0 ? JournalFileLimit : offset + count});
}

void JournalChanges::Note(std::uint8_t part, JournalRange range) {
    // A file out of range is ignored, and a file already marked whole needs no ranges.
    if (part >= JournalParts || whole_[part]) return;
    range.Start = std::clamp<std::int64_t>(range.Start, 0, JournalFileLimit);
    // End is clamped from Start up, so a reversed range becomes empty and is dropped below; a
    // negative start reads as 0.
    range.End = std::clamp<std::int64_t>(range.End, range.Start, JournalFileLimit);
    if (range.Start == range.End) return;
    std::vector<JournalRange>& ranges = ranges_[part];
    // Writes of one change mostly follow one another (a run of pages, a record after its neighbour).
    if (!ranges.empty() && range.Start <= ranges.back().End && range.End >= ranges.back().Start) {
        ranges.back().Start = std::min(ranges.back().Start, range.Start);
        ranges.back().End = std::max(ranges.back().End, range.End);
        return;
    }
    ranges.push_back(range);
    // Once this file passes 4096 ranges, all files together are coarsened to at most 1024, so
    // thousands of writes pass before the next compaction.
    if (ranges.size() > NotesBeforeCompacting) Coarsen(NotesBeforeCompacting / 4);
}

void JournalChanges::NoteWholeFile(std::uint8_t part) noexcept {
    if (part >= JournalParts) return;
    whole_[part] = true;
    // The flag covers every byte, so the ranges are dropped, and Note refuses new ones while the
    // flag stands.
    ranges_[part].clear();
}

void JournalChanges::Add(const JournalChanges& other) {
    for (std::uint8_t part = 0; part < JournalParts; ++part) {
        if (other.whole_[part]) NoteWholeFile(part);
        // Note clamps and merges again, and returns at once for a file that was just marked whole.
        for (const JournalRange& range : other.ranges_[part]) Note(part, range);
    }
}

bool JournalChanges::Any() const noexcept {
    for (std::uint8_t part = 0; part < JournalParts; ++part) {
        if (Touches(part)) return true;
    }
    return false;
}

// A half-open overlap test over ranges that may be unsorted, so it holds before Normalise too: 10
// .. 20 meets 19 .. 30 but not 20 .. 30.
bool JournalChanges::Touches(std::uint8_t part, std::int64_t start, std::int64_t end) const noexcept {
    if (whole_[part]) return true;
    return std::any_of(ranges_[part].begin(), ranges_[part].end(),
                       [&](const JournalRange& range) { return range.Start < end && start < range.End; });
}

void JournalChanges::Normalise() {
    for (std::vector<JournalRange>& ranges : ranges_) {
        std::sort(ranges.begin(), ranges.end(),
                  [](const JournalRange& a, const JournalRange& b) { return a.Start < b.Start; });
        std::size_t kept = 0;
        for (const JournalRange& range : ranges) {
            // Once sorted by start, a range beginning at or before the last kept end overlaps or
            // touches it and widens it in place; kept counts the merged ranges moved to the front.
            // Example: {50,60}, {0,10}, {10,20} becomes {0,20}, {50,60}.
            if (kept > 0 && range.Start <= ranges[kept - 1].End) {
                ranges[kept - 1].End = std::max(ranges[kept - 1].End, range.End);
            } else {
                ranges[kept++] = range;
            }
        }
        ranges.resize(kept);
    }
}

void JournalChanges::Coarsen(std::size_t limit) {
    Normalise();
    std::size_t total = 0;
    for (const std::vector<JournalRange>& ranges : ranges_) total += ranges.size();
    if (total <= limit) return;
    // Each gap between two neighbouring ranges of a file, by its width; the narrowest are closed.
    struct Gap {
        std::int64_t Width;
        std::uint8_t Part;
        std::size_t After;
    };
    std::vector<Gap> gaps;
    gaps.reserve(total);
    for (std::uint8_t part = 0; part < JournalParts; ++part) {
        const std::vector<JournalRange>& ranges = ranges_[part];
        for (std::size_t i = 0; i + 1 < ranges.size(); ++i)
            gaps.push_back({ranges[i + 1].Start - ranges[i].End, part, i});
    }
    // Gaps lie only inside a file, so a file never loses its last range; with fewer gaps than
    // needed, the total stays above limit.
    const std::size_t closing = std::min(total - limit, gaps.size());
    // nth_element puts the closing narrowest gaps first, in no particular order, which is all the
    // marking needs. Example: 0..10, 12..20, 100..110, 111..120 with limit 2 give gaps 2, 80 and
    // 1; widths 1 and 2 close, leaving 0..20 and 100..120.
    std::nth_element(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>(closing), gaps.end(),
                     [](const Gap& a, const Gap& b) { return a.Width < b.Width; });
    std::array<std::vector<bool>, JournalParts> closed;
    for (std::uint8_t part = 0; part < JournalParts; ++part) closed[part].assign(ranges_[part].size(), false);
    for (std::size_t i = 0; i < closing; ++i) closed[gaps[i].Part][gaps[i].After] = true;
    for (std::uint8_t part = 0; part < JournalParts; ++part) {
        std::vector<JournalRange>& ranges = ranges_[part];
        std::size_t kept = 0;
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            // The gap before range i is closed, so range i extends the last kept range; after
            // Normalise the ranges are in order, so its End is the larger.
            if (i > 0 && closed[part][i - 1]) {
                ranges[kept - 1].End = ranges[i].End;
            } else {
                ranges[kept++] = ranges[i];
            }
        }
        ranges.resize(kept);
    }
}

JournalSlot JournalChanges::ToSlot(std::uint64_t generation) {
    // Coarsening to 16 ranges in all makes the counts fit a byte and the shared Ranges array, and
    // it leaves this object normalised and coarsened.
    Coarsen(JournalSlotRanges);
    JournalSlot slot;
    slot.Generation = generation;
    std::size_t at = 0;
    for (std::uint8_t part = 0; part < JournalParts; ++part) {
        if (whole_[part]) {
            slot.Counts[part] = JournalWholeFile;
            continue;
        }
        slot.Counts[part] = static_cast<std::uint8_t>(ranges_[part].size());
        // at runs across all files: record ranges first, then index and large-object ranges, the
        // order Add(slot) reads them back.
        for (const JournalRange& range : ranges_[part]) slot.Ranges[at++] = range;
    }
    return slot;
}

void JournalChanges::Add(const JournalSlot& slot) {
    std::size_t at = 0;
    for (std::uint8_t part = 0; part < JournalParts; ++part) {
        if (slot.Counts[part] == JournalWholeFile) {
            NoteWholeFile(part);
            continue;
        }
        // The cursor follows ToSlot's order; a whole-file count consumes no ranges.
        for (std::size_t i = 0; i < slot.Counts[part]; ++i) Note(part, slot.Ranges[at++]);
    }
}

void JournalChanges::Clear() noexcept {
    for (std::vector<JournalRange>& ranges : ranges_) ranges.clear();
    whole_.fill(false);
}

}  // namespace engine
