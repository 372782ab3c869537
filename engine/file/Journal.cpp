#include "engine/file/Journal.h"

#include <algorithm>
#include <bit>
#include <memory>
#include <random>
#include <vector>

#include "engine/base/EngineError.h"
#include "engine/base/EngineStrings.h"
#include "engine/base/FileBytes.h"
#include "engine/file/SharedFileLock.h"
#include "engine/os/PosixFile.h"
#include "rtl/Text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace engine {

namespace {

// The extensions of the journal and of the table's files it guards.
constexpr std::string_view JournalExtension = ".JNL";
constexpr std::string_view IndexExtension = ".IDX";
constexpr std::string_view BlobExtension = ".BLB";
// Past the end of any file: a cut forgets everything after it.
constexpr std::int64_t LargestFileEnd = std::int64_t{1} << 40;
// Writes wait in memory up to about this many bytes (an exclusive table's bulk work between flushes) before
// they are made.
constexpr std::size_t DeferredLimit = std::size_t{1} << 20;
// Two changed runs of a write closer than this are saved as one: a stretch of equal bytes this long costs as
// much journal as the second run's entry header (JournalEntryHeaderSize, rounded up).
constexpr std::size_t SavedRunGap = 48;

// A change id no earlier change of the journal is likely to have had: its entries left in the file after a
// shorter change must never be taken for this one's.
std::uint64_t NewChangeId() {
    thread_local std::mt19937_64 generator{(std::uint64_t{std::random_device{}()} << 32) ^
                                           std::random_device{}()};
    return generator();
}

// A generation no program can have seen: after a journal that tells nothing of the table's changes, and for
// changes that cannot follow the ring, so that nobody takes them for a generation it already holds.
// Never 0, which marks a change that has not chosen its generation yet.
std::uint64_t NewGeneration() {
    std::uint64_t generation = 0;
    while (generation == 0) generation = NewChangeId();
    return generation;
}

void AppendEntry(std::vector<std::uint8_t>& out, const JournalEntry& entry, const std::uint8_t* saved) {
    const std::size_t at = out.size();
    out.resize(at + JournalEntryHeaderSize);
    if (saved != nullptr) out.insert(out.end(), saved, saved + entry.Count);
    EncodeJournalEntry(
        entry, std::span<const std::uint8_t>(saved, entry.Count),
        std::span<std::uint8_t, JournalEntryHeaderSize>(out.data() + at, JournalEntryHeaderSize));
}

// The parts of start .. end not in the saved map, into gaps.
void Unsaved(const std::pmr::map<std::int64_t, std::int64_t>& saved, std::int64_t start, std::int64_t end,
             std::vector<std::pair<std::int64_t, std::int64_t>>& gaps) {
    gaps.clear();
    if (start >= end) return;
    auto it = saved.upper_bound(start);
    if (it != saved.begin() && std::prev(it)->second > start) --it;
    std::int64_t at = start;
    for (; it != saved.end() && it->first < end; ++it) {
        if (it->first > at) gaps.emplace_back(at, it->first);
        at = std::max(at, it->second);
    }
    if (at < end) gaps.emplace_back(at, end);
}

// The first position where the two runs of count bytes differ (count when none does): sixteen bytes a step,
// four steps at a time while they are equal, as most of a rewritten page is.
std::size_t FirstDifference(const std::uint8_t* a, const std::uint8_t* b, std::size_t count) noexcept {
    std::size_t at = 0;
#if defined(__SSE2__)
    const auto equal = [&](std::size_t from) {
        return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + from)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + from)));
    };
    constexpr int AllEqual = 0xFFFF;
    for (; at + 64 <= count; at += 64) {
        const __m128i all = _mm_and_si128(_mm_and_si128(equal(at), equal(at + 16)),
                                          _mm_and_si128(equal(at + 32), equal(at + 48)));
        if (_mm_movemask_epi8(all) != AllEqual) break;
    }
    for (; at + 16 <= count; at += 16) {
        const int same = _mm_movemask_epi8(equal(at));
        if (same != AllEqual)
            return at + static_cast<std::size_t>(std::countr_one(static_cast<unsigned>(same)));
    }
#endif
    while (at + 8 <= count && LoadU64(a + at) == LoadU64(b + at)) at += 8;
    while (at < count && a[at] == b[at]) ++at;
    return at;
}

// The runs of bytes where the two differ, start to end, merged across stretches of equal bytes shorter than
// SavedRunGap (an entry's header costs more than saving such a stretch along), into runs.
void ChangedRuns(const std::uint8_t* a, const std::uint8_t* b, std::size_t count,
                 std::vector<std::pair<std::size_t, std::size_t>>& runs) {
    runs.clear();
    std::size_t at = FirstDifference(a, b, count);
    while (at < count) {
        const std::size_t start = at;
        std::size_t end = at + 1;
        std::size_t equal = 0;
        // Eight bytes a step while eight are left: a step with a difference ends the run so far.
        for (at = end; at < count && equal < SavedRunGap;) {
            const std::size_t step = at + 8 <= count ? 8 : 1;
            if (step == 8 ? LoadU64(a + at) == LoadU64(b + at) : a[at] == b[at]) {
                equal += step;
            } else {
                equal = 0;
                end = at + step;
            }
            at += step;
        }
        // The run's last step may end in equal bytes; the start differs.
        while (a[end - 1] == b[end - 1]) --end;
        runs.emplace_back(start, end);
        // Past a long enough stretch of equal bytes, eight at a time to the next difference.
        if (at < count) at += FirstDifference(a + at, b + at, count - at);
    }
}

}  // namespace

std::string JournalFileName(std::string_view recordFileName) {
    return StripExtension(rtl::Trim(recordFileName)) + std::string(JournalExtension);
}

TJournal::~TJournal() {
    Unguard();
}

std::string TJournal::TranslateFileName(std::string_view name) const {
    return JournalFileName(name);
}

void TJournal::Guard(const JournalFiles& files) noexcept {
    Unguard();
    files_ = files;
    for (std::uint8_t part = 0; part < JournalParts; ++part) {
        if (files_[part] != nullptr) files_[part]->SetJournal(this);
    }
}

void TJournal::Unguard() noexcept {
    for (TFileHandler*& file : files_) {
        if (file != nullptr) file->SetJournal(nullptr);
        file = nullptr;
    }
    ResetChange();
    ForgetImages();
    stateKnown_ = false;
    stateHeld_ = false;
    lookedForChange_ = false;
    cachesAt_.reset();
}

std::uint8_t TJournal::PartOf(const TFileHandler& file) const {
    const std::uint8_t part = GuardedPart(file);
    if (part == JournalParts) RaiseEngineError(ErrWrite, FileName());
    return part;
}

std::uint8_t TJournal::GuardedPart(const TFileHandler& file) const noexcept {
    std::uint8_t part = 0;
    while (part < JournalParts && files_[part] != &file) ++part;
    return part;
}

void TJournal::ResetChange() noexcept {
    open_ = false;
    headerWritten_ = false;
    for (PartState& part : parts_) {
        part.LengthSaved = false;
        part.StartLength = 0;
        part.Saved.clear();
    }
    savedMemory_.release();
    end_ = 0;
    deferred_.clear();
    deferredBytes_.clear();
    ForgetWaiting();
    broken_ = false;
    written_.Clear();
    chained_ = false;
    pendingGeneration_ = 0;
}

void TJournal::OpenChange() {
    ResetChange();
    changeId_ = NewChangeId();
    open_ = true;
    end_ = JournalHeaderSize;
}

bool TJournal::Defer(TFileHandler& file, std::int64_t offset, const void* buffer, std::int32_t count) {
    if (puttingBack_) return false;
    if (!IsOpen()) RaiseEngineError(ErrWrite, FileName());
    const std::uint8_t part = PartOf(file);
    if (!open_) OpenChange();
    const auto size = static_cast<std::size_t>(count);
    // A batch goes out before the write would take it past its limit: it never holds more than the limit,
    // or one write larger than that.
    if (hold_ && !deferred_.empty() && deferredBytes_.size() + size > DeferredLimit) Spill();
    // An exclusive table's bulk work fills the batch again and again: its room is taken whole at once, so
    // that growing it hands no memory back to the allocator in the middle of the work.
    if (hold_ && Exclusive() && deferredBytes_.size() + size > deferredBytes_.capacity())
        deferredBytes_.reserve(std::max(DeferredLimit, deferredBytes_.size() + size));
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    deferred_.push_back({part, offset, deferredBytes_.size(), size, count == 0});
    deferredBytes_.insert(deferredBytes_.end(), bytes, bytes + count);
    ++waiting_[part];
    written_.NoteWrite(part, offset, count);
    if (!hold_) {
        try {
            Finish();
        } catch (...) {
            CleanUpKeepingError([this] { RollBack(); });
            throw;
        }
    }
    return true;
}

void TJournal::SaveBefore(Deferred& write, std::vector<std::uint8_t>& out) {
    PartState& state = parts_[write.Part];
    const TFileHandler& file = *files_[write.Part];
    const auto saveLength = [&](std::int64_t length) {
        state.LengthSaved = true;
        state.StartLength = length;
        AppendEntry(out, {changeId_, write.Part, length, 0, 0}, nullptr);
    };
    const auto bytes = BytesOf(write);
    const std::int64_t writeEnd = write.Offset + static_cast<std::int64_t>(bytes.size());
    if (!state.LengthSaved) {
        // Until the change first lengthens or cuts the file, its length is the one the handle last made or
        // found; a cut that finds none asks the file.
        std::int64_t known = knownLengths_[write.Part];
        if (write.SetsLength && known < 0) {
            known = FileSize(file.Handle());
            if (known < 0) RaiseEngineError(ErrRead, file.FileName());
        }
        if (known >= 0 && (write.SetsLength || writeEnd > known)) saveLength(known);
    }
    // What the write overwrites of the file as the change found it: bytes appended by the change need only
    // its length.
    std::int64_t end = write.SetsLength ? state.StartLength : writeEnd;
    if (state.LengthSaved) end = std::min(end, state.StartLength);
    Unsaved(state.Saved, write.Offset, end, gaps_);
    const auto& gaps = gaps_;
    if (gaps.empty()) return;
    // The file's bytes under every gap, kept or read in one call: the gaps between the runs saved already
    // never match a kept image of their own.
    const std::int64_t spanStart = gaps.front().first;
    const auto wanted = static_cast<std::size_t>(gaps.back().second - spanStart);
    // A page or record the handle read or wrote before is kept in one piece; pages read one by one and
    // written together, in pieces that follow one another.
    const std::uint8_t* old = nullptr;
    const bool kept = images_.Find(write.Part, spanStart, wanted, tiles_);
    if (kept && tiles_.size() == 1) old = tiles_.front().first;
    std::int64_t got = static_cast<std::int64_t>(wanted);
    if (old == nullptr) {
        if (readBuffer_.size() < wanted) readBuffer_.resize(wanted);
        if (kept) {
            TKeptImages::Gather(tiles_, readBuffer_.data());
        } else {
            got = engine::ReadAt(file.Handle(), readBuffer_.data(), wanted, spanStart);
            if (got < 0) RaiseEngineError(ErrRead, file.FileName());
        }
        old = readBuffer_.data();
    }
    std::int64_t fileEnd = spanStart + got;
    // A read that finds nothing may start past the end, a write that leaves a gap before its bytes.
    if (got == 0 && !state.LengthSaved) {
        fileEnd = FileSize(file.Handle());
        if (fileEnd < 0) RaiseEngineError(ErrRead, file.FileName());
    }
    // A read that comes short found the end of the file, which is where the change found it: the change
    // lengthens the file here first (a cut has saved the length before).
    if (static_cast<std::size_t>(got) < wanted && !state.LengthSaved) {
        saveLength(fileEnd);
        knownLengths_[write.Part] = fileEnd;
    }
    for (const auto& [from, gapEnd] : gaps) {
        const std::int64_t to = std::min(gapEnd, fileEnd);
        if (to <= from) break;
        const auto count = static_cast<std::size_t>(to - from);
        const std::uint8_t* was = old + (from - spanStart);
        // Only the runs of bytes the write changes: a byte it leaves as it is needs no saving, and is saved
        // by a later write of the change that does change it. A cut saves all it cuts.
        if (write.SetsLength) {
            runs_.assign(1, {0, count});
        } else {
            ChangedRuns(was, bytes.data() + (from - write.Offset), count, runs_);
        }
        for (const auto& [first, last] : runs_) {
            const std::int64_t runStart = from + static_cast<std::int64_t>(first);
            AppendEntry(out, {changeId_, write.Part, 0, runStart, static_cast<std::uint32_t>(last - first)},
                        was + first);
            state.Saved.emplace(runStart, from + static_cast<std::int64_t>(last));
        }
    }
}

void TJournal::MakeWrite(Deferred& write) {
    const TFileHandler& file = *files_[write.Part];
    const auto bytes = BytesOf(write);
    const int result = write.SetsLength
                           ? TruncateAt(file.Handle(), write.Offset)
                           : engine::WriteAt(file.Handle(), bytes.data(), bytes.size(), write.Offset);
    std::int64_t& known = knownLengths_[write.Part];
    if (result < 0 || write.SetsLength) {
        // What a failed write left is unknown; a cut drops everything past it.
        images_.Forget(write.Part, write.Offset,
                       write.SetsLength ? LargestFileEnd : write.Offset + std::int64_t(bytes.size()));
    }
    if (result < 0) {
        known = -1;
        TFileHandler::MapOSError(-result);
        RaiseEngineError(ErrWrite, file.FileName());
    }
    if (write.SetsLength) {
        known = write.Offset;
    } else if (known >= 0) {
        known = std::max(known, write.Offset + static_cast<std::int64_t>(bytes.size()));
    }
    if (write.SetsLength || !keepImages_) return;
    Keep(write.Part, write.Offset, bytes);
}

void TJournal::Remember(const TFileHandler& file, std::int64_t offset, const void* bytes, std::size_t count) {
    if (!keepImages_) return;
    const std::uint8_t part = GuardedPart(file);
    if (part == JournalParts) return;
    const std::span<const std::uint8_t> read(static_cast<const std::uint8_t*>(bytes), count);
    // A read that finds the kept bytes unchanged (a page read again, a header's change counter read to see
    // whether another program wrote, a run of pages kept one by one) leaves them as they are; one that finds
    // them changed drops what was kept around them as well, as that may be another program's past too.
    if (images_.Find(part, offset, count, tiles_)) {
        std::size_t at = 0;
        const bool same = std::all_of(tiles_.begin(), tiles_.end(), [&](const auto& tile) {
            const bool equal = std::equal(tile.first, tile.first + tile.second, read.begin() + at);
            at += tile.second;
            return equal;
        });
        if (same) return;
        const auto around = static_cast<std::int64_t>(LargestKeptImage);
        images_.Forget(part, offset - around, offset + static_cast<std::int64_t>(count) + around);
    }
    images_.Put(part, offset, read);
}

bool TJournal::ReadKept(const TFileHandler& file, std::int64_t offset, void* buffer, std::size_t count) {
    if (!keepImages_ || images_.Empty()) return false;
    const std::uint8_t part = GuardedPart(file);
    // A waiting write may change the bytes: ReadWaiting lays it over the file's.
    if (part == JournalParts || waiting_[part] != 0) return false;
    return images_.Copy(part, offset, count, static_cast<std::uint8_t*>(buffer), tiles_);
}

void TJournal::KeepImages(bool keep) noexcept {
    keepImages_ = keep;
    if (!keep) images_.Release();
}

void TJournal::ForgetImages() noexcept {
    DropImages();
    knownLengths_.fill(-1);
}

void TJournal::DropImages() noexcept {
    images_.Clear();
}

void TJournal::Keep(std::uint8_t part, std::int64_t offset, std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return;
    // A page written again, a record written within the run it was read with, a header, a run of pages read
    // one by one: what holds them stays, with what the file holds now.
    if (images_.Find(part, offset, bytes.size(), tiles_)) {
        auto from = bytes.begin();
        for (const auto& [kept, length] : tiles_) {
            std::copy(from, from + static_cast<std::ptrdiff_t>(length), kept);
            from += static_cast<std::ptrdiff_t>(length);
        }
        return;
    }
    images_.Put(part, offset, bytes);
}

void TJournal::Spill() {
    if (deferred_.empty()) return;
    std::vector<Deferred> writes;
    writes.swap(deferred_);
    ForgetWaiting();
    try {
        SpillWrites(writes);
    } catch (...) {
        // The files may hold part of the batch: the change can only be put back now, never marked whole.
        broken_ = true;
        deferredBytes_.clear();
        throw;
    }
    deferredBytes_.clear();
    writes.clear();
    if (deferred_.empty()) deferred_.swap(writes);
}

bool TJournal::SpillFor(const TFileHandler& file) {
    for (std::uint8_t part = 0; part < JournalParts; ++part) {
        if (files_[part] == &file && waiting_[part] != 0) {
            Spill();
            return true;
        }
    }
    return false;
}

bool TJournal::NarrowWaiting(std::uint8_t part, std::int64_t offset, std::int64_t count) {
    if (deferred_.size() < NarrowFrom || count <= 0) return false;
    for (; noted_ < deferred_.size(); ++noted_) {
        const Deferred& write = deferred_[noted_];
        // A cut or lengthening reaches past any block; so may a write too far out to note.
        if (write.SetsLength || noted_ >= UINT32_MAX ||
            !waitingBlocks_.Note(write.Part, write.Offset, write.Count, static_cast<std::uint32_t>(noted_)))
            walkAll_[write.Part] = true;
    }
    if (walkAll_[part]) return false;
    waitingBlocks_.Reaching(part, offset, static_cast<std::size_t>(count), reaching_);
    return true;
}

void TJournal::ForgetWaiting() noexcept {
    waiting_.fill(0);
    waitingBlocks_.Clear();
    noted_ = 0;
    walkAll_.fill(false);
}

std::optional<std::int64_t> TJournal::ReadWaiting(const TFileHandler& file, std::int64_t offset, void* buffer,
                                                  std::int64_t count, bool keep) {
    const std::uint8_t part = GuardedPart(file);
    if (part == JournalParts || waiting_[part] == 0) return std::nullopt;
    auto* out = static_cast<std::uint8_t*>(buffer);
    const std::int64_t end = offset + count;
    // The writes that may reach the range, in the order taken: among many, those noted under its blocks.
    bool narrowed = NarrowWaiting(part, offset, count);
    const auto candidates = [&] { return narrowed ? reaching_.size() : deferred_.size(); };
    const auto candidate = [&](std::size_t i) -> const Deferred& {
        return deferred_[narrowed ? reaching_[i] : i];
    };
    // An exclusive table's page cache reads back a page it has just written out: the latest write that
    // reaches the range holds all of it, and the file need not be read.
    for (std::size_t i = candidates(); i-- > 0;) {
        const Deferred& write = candidate(i);
        if (write.Part != part) continue;
        const std::int64_t writeEnd = write.Offset + static_cast<std::int64_t>(write.Count);
        if (!write.SetsLength && (writeEnd <= offset || end <= write.Offset)) continue;
        if (!write.SetsLength && write.Offset <= offset && end <= writeEnd) {
            const std::uint8_t* from = deferredBytes_.data() + write.At + (offset - write.Offset);
            std::copy(from, from + count, out);
            return count;
        }
        break;
    }
    const std::int64_t got = engine::ReadAt(file.Handle(), out, static_cast<std::size_t>(count), offset);
    if (got < 0) return got;
    // Past the file's end the read finds zeros until a cut or a write sets where the file ends: up to
    // `visible` (kept within the range), whatever the bytes before the offset. Any waiting write past the
    // range may lengthen the file through it: a read that comes short walks all of them.
    if (got < count) narrowed = false;
    std::fill(out + got, out + count, std::uint8_t{0});
    const auto within = [&](std::int64_t at) { return std::clamp(at, offset, end); };
    std::int64_t visible = offset + got;
    bool laid = false;
    for (std::size_t i = 0, n = candidates(); i < n; ++i) {
        const Deferred& write = candidate(i);
        if (write.Part != part) continue;
        if (write.SetsLength) {
            const std::int64_t cut = within(write.Offset);
            laid = laid || cut != visible || cut < end;
            // What lies past the cut is gone: a later lengthening or write past it finds zeros there.
            std::fill(out + (cut - offset), out + count, std::uint8_t{0});
            visible = cut;
            continue;
        }
        const std::int64_t from = within(write.Offset);
        const std::int64_t to = within(write.Offset + static_cast<std::int64_t>(write.Count));
        if (from < to) {
            const std::uint8_t* bytes = deferredBytes_.data() + write.At + (from - write.Offset);
            std::copy(bytes, bytes + (to - from), out + (from - offset));
        }
        laid = laid || from < to || to > visible;
        visible = std::max(visible, to);
    }
    // Bytes no waiting write changes are the file's own, and may save a later change a read.
    if (!laid && keep) Remember(file, offset, out, static_cast<std::size_t>(got));
    return visible - offset;
}

std::int64_t TJournal::SizeOf(const TFileHandler& file) {
    const std::uint8_t part = PartOf(file);
    std::int64_t size = knownLengths_[part];
    // Under the change's locks (or on a table opened exclusively) nobody else lengthens or cuts the file:
    // its length is the handle's own, and the writes taken move it on.
    if (hold_ && size >= 0) {
        for (const Deferred& write : deferred_) {
            if (write.Part != part) continue;
            size = write.SetsLength ? write.Offset
                                    : std::max(size, write.Offset + static_cast<std::int64_t>(write.Count));
        }
        return size;
    }
    SpillFor(file);
    size = FileSize(file.Handle());
    knownLengths_[part] = size < 0 ? -1 : size;
    return size;
}

void TJournal::SpillWrites(std::vector<Deferred>& writes) {
    std::vector<std::uint8_t>& out = batch_;
    out.clear();
    // Room for what the writes can save (a cut excepted), taken at once rather than grown entry by entry.
    std::size_t room = JournalHeaderSize;
    for (const Deferred& write : writes)
        room += write.Count + (write.Count / SavedRunGap + 2) * JournalEntryHeaderSize;
    if (room > out.capacity()) out.reserve(std::max(room, 2 * out.capacity()));
    if (!headerWritten_) {
        ChooseGeneration();
        out.resize(JournalHeaderSize);
        EncodeJournalHeader({JournalState::Open, changeId_, pendingGeneration_},
                            std::span<std::uint8_t, JournalHeaderSize>(out.data(), JournalHeaderSize));
    }
    for (Deferred& write : writes) SaveBefore(write, out);
    if (out.size() > (headerWritten_ ? 0 : JournalHeaderSize)) {
        const std::int64_t at = headerWritten_ ? end_ : 0;
        Seek(at, 0);
        Write(out.data(), static_cast<std::int32_t>(out.size()));
        end_ = at + static_cast<std::int64_t>(out.size());
        headerWritten_ = true;
    }
    // Only now, with what they overwrite in the journal, are the files written.
    for (Deferred& write : writes) MakeWrite(write);
}

void TJournal::Finish() {
    if (!open_) return;
    Spill();
    // A change that failed part-way is never marked whole: it stays open for RollBack, or in the file for the
    // next program that meets it.
    if (broken_) return;
    if (headerWritten_) {
        const std::uint64_t before = generation_;
        try {
            WriteFinished(changeId_, written_.ToSlot(pendingGeneration_), chained_);
        } catch (...) {
            // The files hold the whole change, the journal calls it open: it is put back, by RollBack or by
            // the next program that meets it, never reported done.
            broken_ = true;
            throw;
        }
        // The handle's caches hold its own change: they follow it when they held the generation before.
        cachesAt_ = chained_ && cachesAt_ == before ? std::optional(pendingGeneration_) : std::nullopt;
    }
    ResetChange();
    EndChangeLook();
}

void TJournal::RollBack() {
    if (!open_) return;
    const bool written = headerWritten_;
    // The writes not yet made are dropped; as for Finish, a put-back that fails leaves the change open in the
    // file.
    ResetChange();
    if (written) PutBack(files_);
    EndChangeLook();
}

void TJournal::ChooseGeneration() {
    if (pendingGeneration_ != 0) return;
    if (!stateKnown_) {
        // Nothing this handle holds keeps others from writing (an exclusive table's first change, where
        // nobody else can, or a write outside the table's locks): what the journal holds is looked at now.
        Look(true);
        lookedForChange_ = !Exclusive();
    }
    chained_ = stateKnown_ && generation_ + 1 != 0;
    pendingGeneration_ = chained_ ? generation_ + 1 : NewGeneration();
}

void TJournal::EndChangeLook() noexcept {
    if (!lookedForChange_) return;
    lookedForChange_ = false;
    stateKnown_ = false;
}

void TJournal::WriteFinished(std::uint64_t changeId, const JournalSlot& slot, bool chained) {
    std::array<std::uint8_t, JournalHeaderSize + JournalRingSize> bytes{};
    EncodeJournalHeader({JournalState::Finished, changeId, slot.Generation},
                        std::span<std::uint8_t, JournalHeaderSize>(bytes.data(), JournalHeaderSize));
    EncodeJournalSlot(
        slot, std::span<std::uint8_t, JournalSlotSize>(bytes.data() + JournalHeaderSize, JournalSlotSize));
    // The older changes move one slot on; the oldest leaves the ring. Slots left zero fail their checksums.
    if (chained) {
        std::copy_n(state_.begin() + JournalHeaderSize, JournalRingSize - JournalSlotSize,
                    bytes.begin() + JournalHeaderSize + JournalSlotSize);
    }
    Seek(0, 0);
    Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    state_ = bytes;
    generation_ = slot.Generation;
    stateKnown_ = true;
    stateHeld_ = true;
}

bool TJournal::Hot() {
    return Look(false).Condition == JournalCondition::Hot;
}

JournalLook TJournal::Look(bool guarded) {
    if (guarded) stateKnown_ = false;
    if (!IsOpen()) return {};
    if (guarded && stateHeld_) {
        // A header the same as the one kept, byte for byte, is that of the same change finished (every change
        // has an id of its own), written in one write with its ring: nothing was marked whole or put back
        // since, and the ring kept is the file's. A lookup then reads 32 bytes rather than the whole ring.
        std::array<std::uint8_t, JournalHeaderSize> header{};
        const auto size = static_cast<std::int32_t>(header.size());
        if (ReadAt(0, header.data(), size, true) == size &&
            std::equal(header.begin(), header.end(), state_.begin())) {
            stateKnown_ = true;
            return {JournalCondition::Finished, generation_};
        }
    }
    const std::int32_t got = ReadAt(0, lookBytes_.data(), static_cast<std::int32_t>(lookBytes_.size()), true);
    if (got <= 0) return {};
    const auto header =
        DecodeJournalHeader(std::span<const std::uint8_t>(lookBytes_.data(), static_cast<std::size_t>(got)));
    if (!header) return {JournalCondition::Damaged, 0};
    if (header->State == JournalState::Open) return {JournalCondition::Hot, header->Generation};
    if (header->Legacy) return {};
    if (guarded) {
        // A ring cut short by the file's end holds slots that fail their checksums.
        std::fill(lookBytes_.begin() + got, lookBytes_.end(), 0);
        state_ = lookBytes_;
        generation_ = header->Generation;
        stateKnown_ = true;
        stateHeld_ = true;
    }
    return {JournalCondition::Finished, header->Generation};
}

void TJournal::LocksReleased() noexcept {
    stateKnown_ = false;
}

bool TJournal::ChangesSince(std::uint64_t generation, JournalChanges& out) const {
    if (!stateKnown_) return false;
    // Newest first: slot i holds the change that gave the table generation_ - i.
    for (std::size_t i = 0; i < JournalRingSlots; ++i) {
        const std::uint64_t expected = generation_ - i;
        if (expected == generation) return true;
        const auto slot = DecodeJournalSlot(std::span<const std::uint8_t, JournalSlotSize>(
            state_.data() + JournalHeaderSize + i * JournalSlotSize, JournalSlotSize));
        if (!slot || slot->Generation != expected) return false;
        out.Add(*slot);
    }
    return generation_ - JournalRingSlots == generation;
}

void TJournal::Forget(const JournalChanges& changes) noexcept {
    for (std::uint8_t part = 0; part < JournalParts; ++part) {
        if (!changes.Touches(part)) continue;
        knownLengths_[part] = -1;
        if (changes.WholeFile(part)) {
            images_.Forget(part, 0, LargestFileEnd);
            continue;
        }
        for (const JournalRange& range : changes.Ranges(part)) {
            images_.Forget(part, range.Start, range.End == JournalFileLimit ? LargestFileEnd : range.End);
        }
    }
}

bool TJournal::PutBack(const JournalFiles& files) {
    // The files are written behind the kept images' back.
    ForgetImages();
    const std::int64_t size = GetSize();
    if (size < static_cast<std::int64_t>(LegacyJournalHeaderSize)) return false;
    // The file's real size bounds the one read (a file is never longer than MaxFileSize).
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    ReadAt(0, bytes.data(), static_cast<std::int32_t>(size));
    const auto change = DecodeOpenJournalChange(bytes);
    if (!change) return false;
    const JournalHeader* header = &change->Header;
    const auto& entries = change->Entries;
    const auto& startLengths = change->StartLengths;
    puttingBack_ = true;
    try {
        for (const auto& [entry, at] : entries) {
            const TFileHandler* file = files[entry.Part];
            if (file == nullptr || !file->IsOpen()) RaiseEngineError(ErrHeaderCorrupt, FileName());
        }
        for (std::uint8_t part = 0; part < JournalParts; ++part) {
            if (!startLengths[part]) continue;
            TFileHandler* file = files[part];
            // The length first, then the saved bytes, which all lie within it.
            file->Seek(*startLengths[part], 0);
            file->Write(nullptr, 0);
        }
        // Latest first: where two entries overlap, the earlier one holds the older bytes.
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            const JournalEntry& entry = it->Entry;
            if (entry.Count == 0) continue;
            TFileHandler* file = files[entry.Part];
            file->Seek(entry.Offset, 0);
            file->Write(bytes.data() + it->BytesAt, static_cast<std::int32_t>(entry.Count));
        }
    } catch (...) {
        puttingBack_ = false;
        throw;
    }
    puttingBack_ = false;
    // The lengths put back are unknown to this handle (and a PutBack that fails forgets them at its start).
    ForgetImages();
    // The files are back as they were, but a change may have been seen half-way (by its own program, which
    // drops everything it holds): the put-back is a change of every file, with the generation the change
    // would have had, or a new one after a journal of the old format. The program that rolls back its own
    // change still knows the ring the change's entries wrote over.
    JournalSlot everything;
    everything.Generation = header->Legacy ? NewGeneration() : header->Generation;
    everything.Counts.fill(JournalWholeFile);
    const bool chained = stateKnown_ && !header->Legacy && header->Generation == generation_ + 1;
    WriteFinished(header->ChangeId, everything, chained);
    cachesAt_.reset();
    return true;
}

void RecoverTableJournal(std::string_view recordFileName, bool exclusive, const LockRetryPolicy& policy,
                         TFileHandler* openRecordFile) {
    TJournal journal;
    journal.SetFileName(recordFileName);
    if (!journal.FileExists()) return;
    journal.SetExclusive(exclusive);
    try {
        journal.Open();
    } catch (...) {
        // A journal nobody may write (a table read-only by its attributes) was never written either.
        return;
    }
    if (!journal.Hot()) return;
    const auto openFile = [exclusive](std::string_view name) {
        auto file = std::make_unique<TFileHandler>();
        file->SetExclusive(exclusive);
        file->SetFileName(name);
        file->Open();
        return file;
    };
    const std::string stem = StripExtension(rtl::Trim(recordFileName));
    std::unique_ptr<TFileHandler> record;
    TFileHandler* recordFile = openRecordFile;
    if (recordFile == nullptr) {
        record = openFile(recordFileName);
        recordFile = record.get();
    }
    const std::unique_ptr<TFileHandler> index = openFile(stem + std::string(IndexExtension));
    std::unique_ptr<TFileHandler> blob;
    if (DiskFileExists(stem + std::string(BlobExtension))) blob = openFile(stem + std::string(BlobExtension));
    if (!exclusive) {
        // The write semaphore keeps other writers out, the write locks every reader: a half-written change is
        // put back before anybody looks at it, and by one program only.
        if (!TryWithRetries([&] { return recordFile->LockRange(WriteSemaphoreOffset, 1, true); },
                            policy.Retries, LockRetrySleepMs, policy,
                            recordFile->WaiterFor(WriteSemaphoreOffset, 1))) {
            RaiseEngineError(ErrGeneralLockFailure, recordFile->FileName());
        }
        TSharedFileLock indexLock(*index);
        indexLock.SetRetryPolicy(policy);
        if (!indexLock.LockWrite()) RaiseEngineError(ErrGeneralLockFailure, index->FileName());
        if (blob) {
            TSharedFileLock blobLock(*blob);
            blobLock.SetRetryPolicy(policy);
            if (!blobLock.LockWrite()) RaiseEngineError(ErrGeneralLockFailure, blob->FileName());
        }
    }
    // Another program may have put it back while this one waited.
    if (journal.Hot()) journal.PutBack({recordFile, index.get(), blob.get()});
    // The locks go with the descriptors.
}

}  // namespace engine
