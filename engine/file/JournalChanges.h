// JournalChanges: what one change of a table, or several in a row, wrote of the table's record, index and
// large-object files: byte ranges per file, or the whole file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/file/JournalLayout.h"

namespace engine {

// A change's writes are noted one by one as they are taken, then put in order and merged (Normalise); a
// reader unions the notes of the changes it missed. Ranges may overlap until normalised.
class JournalChanges {
public:
    // Bytes written at the offset (count 0: the file cut or lengthened there, so everything from the offset
    // on).
    void NoteWrite(std::uint8_t part, std::int64_t offset, std::int64_t count);
    void Note(std::uint8_t part, JournalRange range);
    // Any byte of the file may have changed, its length too.
    void NoteWholeFile(std::uint8_t part) noexcept;
    // Everything the other noted.
    void Add(const JournalChanges& other);

    bool Any() const noexcept;
    // The file was written at all.
    bool Touches(std::uint8_t part) const noexcept { return whole_[part] || !ranges_[part].empty(); }
    bool WholeFile(std::uint8_t part) const noexcept { return whole_[part]; }
    // Whether any byte of start .. end may have changed.
    bool Touches(std::uint8_t part, std::int64_t start, std::int64_t end) const noexcept;
    // The ranges noted of the file (nothing for a whole file).
    std::span<const JournalRange> Ranges(std::uint8_t part) const noexcept { return ranges_[part]; }

    // Puts each file's ranges in order and merges those that overlap or touch.
    void Normalise();
    // Normalise, then at most limit ranges in all (at least one for each file written): the ranges of one
    // file lying closest together are merged first, so that what is dropped for them grows least.
    void Coarsen(std::size_t limit);
    void Clear() noexcept;

    // The ranges coarsened to what a slot holds, into the slot given its generation.
    JournalSlot ToSlot(std::uint64_t generation);
    // Everything the slot says was written.
    void Add(const JournalSlot& slot);

private:
    std::array<std::vector<JournalRange>, JournalParts> ranges_;
    std::array<bool, JournalParts> whole_{};
};

}  // namespace engine
