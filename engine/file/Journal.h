// TJournal: a table's rollback journal (".JNL"), which keeps the bytes a change overwrites in the table's
// files until the change is whole, so that a program killed part-way leaves nothing half-written for the
// others.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory_resource>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/file/FileHandler.h"
#include "engine/file/JournalChanges.h"
#include "engine/file/JournalLayout.h"
#include "engine/file/KeptImages.h"
#include "engine/file/WaitingBlocks.h"
#include "engine/os/LockLayout.h"

namespace engine {

// The files a journal guards: the table's record, index and large-object files.
using JournalFiles = std::array<TFileHandler*, JournalParts>;

// What one read of the journal's header finds.
enum class JournalCondition : std::uint8_t {
    // No journal, an empty one, or one written before generations existed: it tells nothing of changes.
    None,
    // A header that does not decode: torn or damaged. Anything may have changed.
    Damaged,
    // A change left open by its writer (either format): to be put back.
    Hot,
    // Finished, with the table's generation.
    Finished,
};

struct JournalLook {
    JournalCondition Condition = JournalCondition::None;
    std::uint64_t Generation = 0;
};

// Every write of a guarded file is handed to the journal (Defer), which makes it later, in a batch (Spill):
// before the file's size is asked of the system, when the change is marked whole, and when much is waiting.
// A read of a file that writes wait for finds them laid over the file's bytes (ReadWaiting) and leaves them
// waiting. A batch reads what its writes will overwrite that the change has
// not saved yet (only the runs of bytes that differ, and a file's length before the change first lengthens
// or cuts it; neither when the handle kept them from an earlier read or write), saves it in the journal with
// one write, then makes the writes. Finish marks the change whole; RollBack puts back what a failed change
// wrote.
// Writes of the guarded files are made under the table's write locks (or on a table opened exclusively), so
// one journal per table serves every program.
// Every change that reaches the files moves the table's generation on when it is marked whole or put back,
// and the journal keeps the ranges the last changes wrote beside its header (JournalLayout.h): a program that
// saw the table at an earlier generation learns from one read what changed since, and drops only that.
class TJournal : public TFileHandler {
public:
    TJournal() = default;
    ~TJournal() override;

    // The name trimmed, with the extension of its last part (or none) replaced by ".JNL".
    std::string TranslateFileName(std::string_view name) const override;

    // The files whose writes are journalled, by part (JournalLayout.h); a null entry guards nothing.
    void Guard(const JournalFiles& files) noexcept;
    void Unguard() noexcept;

    // Takes a write of count bytes at the offset of a guarded file (count 0: the file is cut or lengthened to
    // the offset) to make later, opening a change first when none is open; false while the journal puts a
    // change back, whose writes the file makes itself. Outside HoldChanges the write is made, and its change
    // marked whole, at once.
    bool Defer(TFileHandler& file, std::int64_t offset, const void* buffer, std::int32_t count);
    // Saves what the writes taken will overwrite (one journal write), then makes them. Raises the journal's
    // write error, 9217 naming a file whose bytes cannot be read, or 9218 naming a file a write fails on.
    void Spill();
    // Spill, when a write taken is of the file: its bytes and size are then what the file holds; the other
    // files' writes wait on, to go out together in one batch. Answers whether it spilled.
    bool SpillFor(const TFileHandler& file);
    // A read of count bytes of the file at the offset while writes of it wait: the file's bytes with the
    // waiting writes laid over them in the order taken, as the file will hold them once they are made (a cut
    // drops what lies past it, a write or lengthening past the end leaves zeros before it). Answers how many
    // bytes the read finds (fewer than count past the end; negative: the system's error, as ReadAt answers
    // it), or nothing when no write of the file waits: the file holds what it will. The waiting writes stay.
    // A read that no waiting write reaches is handed to Remember when keep is set.
    std::optional<std::int64_t> ReadWaiting(const TFileHandler& file, std::int64_t offset, void* buffer,
                                            std::int64_t count, bool keep);
    // The file's size once the writes taken are made: from what the handle last made or found while the
    // change's locks keep every other program out, else asked of the file (after SpillFor) and noted.
    // Negative when it cannot be had.
    std::int64_t SizeOf(const TFileHandler& file);
    // What a guarded file read or wrote, kept (pages, records, headers: up to LargestKeptImage bytes each) so
    // that a later change's write of the same bytes need not read them again, nor a cache that let them go
    // (ReadKept). The table forgets what another program changed, or all of them when it cannot tell what.
    void Remember(const TFileHandler& file, std::int64_t offset, const void* bytes, std::size_t count);
    void ForgetImages() noexcept;
    // The file's count bytes at the offset copied from what is kept, when kept images hold every one of them
    // and no write of the file waits: the file holds them as this handle last read or wrote them, as long as
    // the table forgets what other programs change. False, copying nothing, when not.
    bool ReadKept(const TFileHandler& file, std::int64_t offset, void* buffer, std::size_t count);
    // Whether what the files read and wrote is kept at all (at first it is; off, what is kept goes). A shared
    // table's changes are short and many, and a page one reads or writes is often written by the next; an
    // exclusive table's change runs to its next flush, and the pages it writes were read long before, longer
    // than the kept images last, while keeping every page read costs a copy and the memory for it.
    void KeepImages(bool keep) noexcept;
    // Set, a change spans every write until Finish or RollBack (a shared table's write under its write locks,
    // an exclusive table's writes up to its next flush); clear, each write is a change of its own.
    void HoldChanges(bool hold) noexcept { hold_ = hold; }
    bool ChangeOpen() const noexcept { return open_; }
    // A write of the open change failed: it can only be put back.
    bool ChangeBroken() const noexcept { return open_ && broken_; }
    // Makes the writes taken and marks the open change whole (one write); nothing when none is open. A change
    // whose writes failed (raised here or before), or whose mark failed, is never marked whole: it stays open
    // and broken for RollBack, and in the file for the next program that meets it.
    void Finish();
    // Drops the writes taken, puts back what the open change wrote from the journal into the guarded files
    // and marks it finished; nothing when none is open. Used by the program that made the change, under the
    // locks it still holds; a put-back that fails leaves the change in the file for the next program.
    void RollBack();

    // Whether the journal holds an open change (one read of its header). Only meaningful where nobody can be
    // writing: under a read byte or the write locks, or on a table opened exclusively.
    bool Hot();
    // The journal's condition and generation, with one read of its header and ring. Guarded: the caller holds
    // a lock that keeps every other program from changing the table (a read byte, the write semaphore) until
    // it calls LocksReleased; the journal then keeps what it read, for ChangesSince and for the generation of
    // its own next change. A guarded look that finds the header it holds reads no more than that header (a
    // second read when it finds another).
    JournalLook Look(bool guarded);
    // The caller let go of the locks it looked under: other programs may change the table from now on.
    void LocksReleased() noexcept;
    // What the changes after the generation wrote (up to the one the last guarded Look found finished), added
    // to out; false when the ring cannot tell all of them: the generation is older than the ring, or a slot
    // fails its checksum or names another generation than the one expected.
    bool ChangesSince(std::uint64_t generation, JournalChanges& out) const;
    // The generation at which the table's caches hold the files, as far as it is known: set by the table
    // once it brought them up to a generation it looked at, moved on by each change of the handle's own that
    // follows it, and forgotten by any other (a change outside the locks, a put-back).
    std::optional<std::uint64_t> CachesAt() const noexcept { return cachesAt_; }
    void SetCachesAt(std::optional<std::uint64_t> generation) noexcept { cachesAt_ = generation; }
    // Forgets the kept images of what the changes wrote, and the lengths of the files they wrote.
    void Forget(const JournalChanges& changes) noexcept;
    // Puts back the change the journal holds open into the files given (those of its parts that it names
    // must be open and writable; 8961 naming the journal otherwise) and marks it finished. False when the
    // journal holds none. Every length and offset is checked against the journal's real size first.
    bool PutBack(const JournalFiles& files);

private:
    // The images kept for later changes: each at most a few pages (the largest write a page cache makes of
    // neighbouring pages is larger and is read again).
    static constexpr std::size_t LargestKeptImage = 8192;
    // A write taken and not yet made.
    struct Deferred {
        std::uint8_t Part = 0;
        std::int64_t Offset = 0;
        // Where its bytes lie among the batch's (deferredBytes_), and how many: none for a cut or lengthening
        // to the offset.
        std::size_t At = 0;
        std::size_t Count = 0;
        bool SetsLength = false;
    };
    struct PartState {
        explicit PartState(std::pmr::memory_resource* memory) : Saved(memory) {}
        // The file's length when the change began, once the journal holds it: learnt from the first write
        // that reaches past the end (its read of the bytes it overwrites comes short) or cuts.
        bool LengthSaved = false;
        std::int64_t StartLength = 0;
        // The ranges saved in this change: start to end, never overlapping; only ever added to within it.
        std::pmr::map<std::int64_t, std::int64_t> Saved;
    };
    void OpenChange();
    void ResetChange() noexcept;
    // The generation the open change takes: the next after the one last looked at when the ring is known,
    // else a new random one that no program can have seen (looking first when nothing keeps others out).
    void ChooseGeneration();
    // Marks the journal finished at the generation, the slot first in the ring and, when chained, the ring
    // as last known after it (else slots that fail their checksums); one write. The state kept follows.
    void WriteFinished(std::uint64_t changeId, const JournalSlot& slot, bool chained);
    // A change looked at the journal for itself alone: what it learnt goes when it ends.
    void EndChangeLook() noexcept;
    // The entries that save what the write will overwrite, appended to out.
    void SaveBefore(Deferred& write, std::vector<std::uint8_t>& out);
    // Makes the write; its bytes are then kept.
    void MakeWrite(Deferred& write);
    void SpillWrites(std::vector<Deferred>& writes);
    // Notes the writes taken since the last read among many (NarrowFrom or more), and finds those that may
    // reach offset .. offset + count of the part into reaching_; false when every write is to be walked.
    bool NarrowWaiting(std::uint8_t part, std::int64_t offset, std::int64_t count);
    // No write waits any more.
    void ForgetWaiting() noexcept;
    // Lets every kept image go; the lengths noted stay (ForgetImages drops those as well).
    void DropImages() noexcept;
    // The part holds the bytes from the offset now, written by this handle: where every byte of the range
    // is kept, the kept bytes take them in place; else what is kept of the range goes and they are kept anew.
    void Keep(std::uint8_t part, std::int64_t offset, std::span<const std::uint8_t> bytes);
    // The bytes of the write taken.
    std::span<const std::uint8_t> BytesOf(const Deferred& write) const noexcept {
        return {deferredBytes_.data() + write.At, write.Count};
    }
    std::uint8_t PartOf(const TFileHandler& file) const;
    // The part the file is guarded as; JournalParts when it is not guarded.
    std::uint8_t GuardedPart(const TFileHandler& file) const noexcept;

    JournalFiles files_{};
    // The saved ranges' room, all of it given back when the change ends: a shared change saves a few dozen
    // runs (a map entry of two numbers takes 48 bytes), a larger one takes more from the heap.
    std::array<std::byte, 4096> savedRoom_;
    std::pmr::monotonic_buffer_resource savedMemory_{savedRoom_.data(), savedRoom_.size()};
    std::array<PartState, JournalParts> parts_{PartState(&savedMemory_), PartState(&savedMemory_),
                                               PartState(&savedMemory_)};
    bool open_ = false;
    // The change's header is in the file: its first journal write carried it.
    bool headerWritten_ = false;
    std::uint64_t changeId_ = 0;
    // Where the next entry goes.
    std::int64_t end_ = 0;
    // While PutBack writes, the guarded files' writes are not journalled.
    bool puttingBack_ = false;
    bool hold_ = false;
    std::vector<Deferred> deferred_;
    // SaveBefore's working lists and the bytes it reads, kept from one write to the next.
    std::vector<std::pair<std::int64_t, std::int64_t>> gaps_;
    std::vector<std::pair<std::size_t, std::size_t>> runs_;
    std::vector<std::uint8_t> readBuffer_;
    TKeptImages::Tiles tiles_;
    // A batch's journal bytes, and the bytes of the writes taken one after another: both kept from one batch
    // to the next, so that a write taken copies its bytes once and allocates nothing.
    std::vector<std::uint8_t> batch_;
    std::vector<std::uint8_t> deferredBytes_;
    // The writes taken of each part, so that a read of a file none waits for looks no further.
    std::array<std::uint32_t, JournalParts> waiting_{};
    // From this many writes taken, a read finds those that may reach it by the blocks they touch rather than
    // walking all of them (a shared change's dozen or two are walked faster than noted).
    static constexpr std::size_t NarrowFrom = 64;
    // The first noted_ writes taken, by the blocks they touch; the parts a cut or lengthening (or a write too
    // far out to note) waits for, whose reads walk every write; the writes a read found there.
    TWaitingBlocks waitingBlocks_;
    std::size_t noted_ = 0;
    std::array<bool, JournalParts> walkAll_{};
    std::vector<std::uint32_t> reaching_;
    // A batch of the change failed part-way: it can be put back, never marked whole.
    bool broken_ = false;
    bool keepImages_ = true;
    // What the files read and wrote, by file and offset: about this much in all before they are dropped.
    static constexpr std::size_t KeptImagesLimit = std::size_t{4} << 20;
    TKeptImages images_{LargestKeptImage, KeptImagesLimit};
    // Each file's length as this handle last made or found it (negative: unknown), forgotten with the kept
    // images: a write past it saves the length without first reading where the file ends.
    std::array<std::int64_t, JournalParts> knownLengths_{-1, -1, -1};
    // What the open change wrote.
    JournalChanges written_;
    // The header and ring as the file holds them, known while stateKnown_ (a guarded Look found the journal
    // finished, or this handle wrote it since); the generation they carry.
    std::array<std::uint8_t, JournalHeaderSize + JournalRingSize> state_{};
    bool stateKnown_ = false;
    // The state holds what the file held once, until the files are no longer guarded: a look that finds its
    // header unchanged knows it again.
    bool stateHeld_ = false;
    std::uint64_t generation_ = 0;
    // Look's bytes, apart from the state kept: a look at an open change's journal finds entries over the
    // ring.
    std::array<std::uint8_t, JournalHeaderSize + JournalRingSize> lookBytes_{};
    // The open change's generation (0 until its first journal write chooses it), and whether it follows the
    // known ring.
    std::uint64_t pendingGeneration_ = 0;
    bool chained_ = false;
    // The state was looked at for the open change alone (nothing held kept other programs out).
    bool lookedForChange_ = false;
    std::optional<std::uint64_t> cachesAt_;
};

// Puts back a hot journal of the table whose record file is named, through descriptors of its own: shared,
// holding the record file's write semaphore and the index and large-object files' write locks (tried by the
// policy; 10249), so that no other program reads or writes meanwhile; or exclusive. openRecordFile is the
// caller's record file when it holds it exclusively already (exclusive only). Nothing when the table has no
// journal or its journal holds no open change; a journal that cannot be opened is left alone.
void RecoverTableJournal(std::string_view recordFileName, bool exclusive, const LockRetryPolicy& policy,
                         TFileHandler* openRecordFile = nullptr);

// The journal's name for a table's record file name.
std::string JournalFileName(std::string_view recordFileName);

}  // namespace engine
