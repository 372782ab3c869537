/*
 * Reads, writes, locks and traces one file that lives either on disk, through a descriptor and the
 * handler's own position counter, or in the session's in-memory file store, through a handle whose
 * position the store keeps. Open or CreateFile sets the descriptor or handle, the writable flag
 * and the position, and every property setter refuses a change while the file is open. On disk, an
 * attached journal sits between the handler and the descriptor: reads first ask it for the
 * handler's waiting writes, writes may be deferred into it, and Flush and CopyFile spill it first.
 * Seeks go through MoveTo, which marks the position lost on a bad target; Read and Write then
 * raise until an absolute seek succeeds. Byte-range locks of a shared disk handler are recorded in
 * lockedRanges_, so that the handler's own overlapping locks conflict, and each operation can
 * append a line to a shared trace log when tracing is on.
 */
#include "engine/file/FileHandler.h"

#include <cerrno>
#include <iterator>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "engine/base/EngineError.h"
#include "engine/base/EngineMemory.h"
#include "engine/base/EngineState.h"
#include "engine/base/EngineStrings.h"
#include "engine/base/EngineTexts.h"
#include "engine/base/FlagScope.h"
#include "engine/file/Journal.h"
#include "engine/os/PosixFile.h"

namespace engine {

namespace {

// The low two bits of an open mode choose the access, the high four bits the sharing.
constexpr std::uint8_t AccessBits = 0x03;
// An open mode's high four bits are its sharing. For example, mode 0x42 gives access 2
// (read-write) and sharing 4 (read-write sharing).
constexpr int SharingShift = 4;
// Sharing values: 0 and 1 grant nobody else anything, 4 grants reading and writing.
constexpr int SharingNone = 0;
constexpr int SharingExclusive = 1;
constexpr int SharingReadWrite = 4;

// A trace line is a short string: the text keeps room for its CR LF.
constexpr std::string_view TraceLineEnd = "\r\n";
// Cutting the text to this length keeps the finished line, CR LF included, within MaxShortString.
constexpr std::size_t MaxTraceText = MaxShortString - TraceLineEnd.size();

// Text pieces of a trace line are appended as they are.
void AppendPiece(std::string& text, std::string_view piece) {
    text += piece;
}

// The enable_if limits this overload to integers, so string pieces take the plain overload; a
// count of 512 is appended as "512".
template <class Number, class = std::enable_if_t<std::is_integral_v<Number>>>
void AppendPiece(std::string& text, Number number) {
    text += std::to_string(number);
}

}  // namespace

TFileHandler::TFileHandler() = default;

// The qualified call names this class's Close directly.
TFileHandler::~TFileHandler() {
    if (isOpen_) TFileHandler::Close();
}

// The name is returned unchanged here. SetFileName and RenameFile pass names through it before
// checking their length.
std::string TFileHandler::TranslateFileName(std::string_view name) const {
    return std::string(name);
}

// Nothing is built unless tracing is on. Any exception from building the text is swallowed,
// because letting it leave a noexcept function would end the program.
template <class... Pieces>
void TFileHandler::TraceLine(const Pieces&... pieces) noexcept {
    if (!trace_) return;
    try {
        std::string text;
        (AppendPiece(text, pieces), ...);
        WriteTrace(text);
    } catch (...) {
    }
}

// The file name goes into the error. Callers carry on after a failed check as if Raise never
// returns.
void TFileHandler::Raise(std::uint16_t code) const {
    RaiseEngineError(code, fileName_);
}

// The context is set first, so the raised error's message carries this system error number.
void TFileHandler::RaiseWithOsError(std::uint16_t code, int error) const {
    SetOsErrorContext(error);
    Raise(code);
}

// An open handler is left as it is. OpenOnDisk may set readOnly_ from the file's attribute, so
// writable_ is derived only afterwards, and isOpen_ is set last so that a raise leaves the handler
// closed.
void TFileHandler::Open() {
    if (isOpen_) return;
    if (inMemory_) {
        OpenInMemory();
    } else {
        OpenOnDisk();
    }
    writable_ = !readOnly_;
    ResetPosition();
    isOpen_ = true;
    TraceLine(texts::TraceOpen, fileName_);
}

// The store answers a negative handle for a failure, holding the engine error code negated. Close
// later releases only a positive handle.
void TFileHandler::OpenInMemory() {
    attributeReadOnly_ = false;
    FileSectionGuard guard;
    const std::int32_t handle = GetEngineSession().MemoryFiles().OpenFile(fileName_, memoryFile_, exclusive_);
    if (handle < 0) Raise(static_cast<std::uint16_t>(-handle));
    memoryHandle_ = handle;
}

// The file is looked at before it is opened, so that a missing path gives ErrInvalidPath. A
// read-only attribute sets readOnly_, which stays set after Close.
void TFileHandler::OpenOnDisk() {
    FileStatus status;
    const int found = StatFile(fileName_, status);
    // A file that is not there is no system failure: the message shows no system error number.
    if (found == -ENOENT || found == -ENOTDIR) Raise(ErrInvalidPath);
    attributeReadOnly_ = false;
    if (found < 0) Raise(MapOSError(-found));
    if (status.readOnly) {
        readOnly_ = true;
        attributeReadOnly_ = true;
    }
    const std::uint8_t mode = readOnly_ ? (exclusive_ ? OpenReadExclusive : OpenReadShared)
                                        : (exclusive_ ? OpenReadWriteExclusive : OpenReadWriteShared);
    const int fd = OpenHandle(fileName_, mode);
    if (fd < 0) Raise(MapOSError(-fd));
    // The descriptor is not in fd_ yet, so Close could not release it; it is closed here before
    // raising. FileSize answers a negated errno on failure.
    const std::int64_t size = FileSize(fd);
    if (size < 0 || size > MaxFileSize) {
        CloseFileHandle(fd);
        if (size < 0) Raise(MapOSError(static_cast<int>(-size)));
        // Offsets are 32-bit signed: a longer file is damaged, not one with a negative size.
        Raise(ErrHeaderCorrupt);
    }
    // fd_ is assigned only after every check has passed.
    fd_ = fd;
}

// Turns a mode byte into open options. Invalid access (3) or sharing gives -EINVAL, in the same
// negated-errno form as the system calls, so callers pass it to MapOSError.
int TFileHandler::OpenHandle(std::string_view name, std::uint8_t mode) const {
    OpenOptions options;
    switch (mode & AccessBits) {
        case 0:
            options.access = FileAccess::Read;
            break;
        case 1:
            options.access = FileAccess::Write;
            break;
        case 2:
            options.access = FileAccess::ReadWrite;
            break;
        default:
            return -EINVAL;
    }
    switch (mode >> SharingShift) {
        case SharingNone:
        case SharingExclusive:
            options.exclusive = true;
            break;
        case SharingReadWrite:
            options.exclusive = false;
            break;
        default:
            // Sharing with readers only or writers only has no share-byte form; the engine never asks.
            return -EINVAL;
    }
    // In the shown code only OpenTraceLog sets append_.
    options.writeThrough = writeThrough_;
    options.append = append_;
    return OpenFileHandle(name, options);
}

int TFileHandler::CreateHandle(std::string_view name) const {
    return CreateFileHandle(name, writeThrough_);
}

// The position is not reset here; Open and CreateFile reset it. A descriptor of -1 marks the disk
// side as closed.
void TFileHandler::Close() {
    if (inMemory_) {
        FileSectionGuard guard;
        if (memoryHandle_ > 0 && memoryFile_ != nullptr) memoryFile_->CloseHandle(memoryHandle_);
        memoryFile_ = nullptr;
        memoryHandle_ = 0;
    } else {
        if (fd_ >= 0) CloseFileHandle(fd_);
        fd_ = -1;
        // The kernel dropped the locks with the descriptor.
        lockedRanges_.clear();
    }
    isOpen_ = false;
    TraceLine(texts::TraceClose, fileName_);
}

// Creation needs a closed, exclusive handler, and the new file is writable whatever readOnly_
// holds.
void TFileHandler::CreateFile() {
    if (isOpen_) Raise(ErrFileInUse);
    if (!exclusive_) Raise(ErrMustBeExclusive);
    if (inMemory_) {
        FileSectionGuard guard;
        const std::int32_t handle = GetEngineSession().MemoryFiles().CreateFile(fileName_, memoryFile_);
        if (handle < 0) Raise(static_cast<std::uint16_t>(-handle));
        memoryHandle_ = handle;
    } else {
        const int fd = CreateHandle(fileName_);
        if (fd < 0) Raise(MapOSError(-fd));
        fd_ = fd;
    }
    attributeReadOnly_ = false;
    writable_ = true;
    ResetPosition();
    isOpen_ = true;
    TraceLine(texts::TraceCreate, fileName_);
}

// The in-memory store only answers yes or no, so its failure carries no system error number.
void TFileHandler::DeleteFile() {
    if (isOpen_) Raise(ErrFileInUse);
    if (inMemory_) {
        FileSectionGuard guard;
        if (!GetEngineSession().MemoryFiles().DeleteFile(fileName_)) Raise(ErrDelete);
    } else {
        const int result = DeleteDiskFile(fileName_);
        if (result < 0) RaiseWithOsError(ErrDelete, -result);
    }
    TraceLine(texts::TraceDelete, fileName_);
}

// fileName_ changes only after the rename succeeds, so a failure keeps the old name. The trace
// shows both names.
void TFileHandler::RenameFile(std::string_view newName) {
    if (isOpen_) Raise(ErrFileInUse);
    std::string translated = TranslateFileName(newName);
    if (translated.size() > MaxShortString) RaiseEngineError(ErrInvalidPath, translated);
    if (inMemory_) {
        FileSectionGuard guard;
        // No system call failed: the message shows 0 rather than an older error's number.
        if (!GetEngineSession().MemoryFiles().RenameFile(fileName_, translated))
            RaiseWithOsError(ErrOsError, 0);
    } else {
        const int result = RenameDiskFile(fileName_, translated);
        if (result < 0) RaiseWithOsError(ErrOsError, -result);
    }
    TraceLine(texts::TraceRename, fileName_, texts::TraceTo, translated);
    fileName_ = std::move(translated);
}

// Does nothing on a closed handler.
void TFileHandler::CopyFile(std::string_view targetName) {
    if (!isOpen_) return;
    // An in-memory file's name would be cut, and the cut name could be another file's.
    if (targetName.size() > MaxShortString) RaiseEngineError(ErrInvalidPath, targetName);
    if (inMemory_) {
        FileSectionGuard guard;
        const std::int32_t result =
            GetEngineSession().MemoryFiles().CopyFile(*memoryFile_, memoryHandle_, targetName);
        if (result < 0) Raise(static_cast<std::uint16_t>(-result));
        // The copy read the source through this handler's own handle, which ends at the end.
        positionLost_ = false;
    } else {
        // Deferred writes are spilled first, so the copy read through the descriptor contains
        // them.
        SpillJournal();
        EngineBlock chunk(CopyChunkSize);
        const int result =
            CopyFileByHandle(fd_, targetName, std::span<std::uint8_t>(chunk.Data(), CopyChunkSize));
        if (result < 0) Raise(MapOSError(-result));
        // Leaves the position at the file's end, as the in-memory copy does. If the size cannot be
        // read, the position is marked lost, so reads and writes fail until an absolute seek.
        const std::int64_t size = FileSize(fd_);
        position_ = size;
        positionLost_ = size < 0;
    }
    TraceLine(texts::TraceCopy, fileName_, texts::TraceTo, targetName);
}

// In memory the store's handle advances itself; on disk position_ advances by the bytes obtained.
// For example, asking for 4096 bytes at 10000 in a 12000-byte file gives 2000, which raises
// ErrRead unless allowShortRead is set.
std::int32_t TFileHandler::Read(void* buffer, std::int32_t count, bool allowShortRead) {
    std::int64_t got = 0;
    if (inMemory_) {
        FileSectionGuard guard;
        if (memoryFile_ == nullptr || count < 0 || positionLost_) Raise(ErrRead);
        got = memoryFile_->Read(memoryHandle_, buffer, count);
    } else {
        if (!isOpen_) RaiseWithOsError(ErrRead, EBADF);
        if (count < 0 || positionLost_) RaiseWithOsError(ErrRead, EINVAL);
        // Writes this handle made wait in the journal: it answers with them laid over the file's bytes.
        std::optional<std::int64_t> waiting;
        if (journal_ != nullptr) waiting = journal_->ReadWaiting(*this, position_, buffer, count, readKept_);
        if (waiting) {
            got = *waiting;
        } else {
            got = engine::ReadAt(fd_, buffer, static_cast<std::size_t>(count), position_);
            // With readKept_ set, the journal is given the bytes just read from disk, and only
            // after a successful read.
            if (got >= 0 && journal_ != nullptr && readKept_)
                journal_->Remember(*this, position_, buffer, static_cast<std::size_t>(got));
        }
        if (got < 0) RaiseWithOsError(ErrRead, static_cast<int>(-got));
        position_ += got;
    }
    // Fewer bytes than asked can only mean the end of the file.
    if (got < count && !allowShortRead) Raise(ErrRead);
    TraceLine(texts::TraceRead, fileName_, texts::TraceOf, count);
    return static_cast<std::int32_t>(got);
}

// A count of 0 truncates at the position on disk. In memory it only checks that the position is in
// range.
void TFileHandler::Write(const void* buffer, std::int32_t count) {
    if (inMemory_) {
        FileSectionGuard guard;
        if (memoryFile_ == nullptr || !writable_ || count < 0 || positionLost_) Raise(ErrWrite);
        if (count == 0) {
            // The memory file cuts silently at a position it cannot hold.
            const std::int64_t position = memoryFile_->Seek(memoryHandle_, 0, 1);
            if (position > MaxFileSize) Raise(ErrWrite);
            memoryFile_->Write(memoryHandle_, buffer, 0);
        } else if (memoryFile_->Write(memoryHandle_, buffer, count) != count) {
            Raise(ErrWrite);
        }
    } else {
        // A descriptor that may not write answers EBADF; the handler answers the same for its read-only mode.
        if (!isOpen_ || !writable_) RaiseWithOsError(ErrWrite, EBADF);
        if (count < 0 || positionLost_) RaiseWithOsError(ErrWrite, EINVAL);
        // Written as a subtraction so that the sum cannot overflow; with count 100, any position
        // above MaxFileSize - 100 is refused.
        if (position_ > MaxFileSize - count) RaiseWithOsError(ErrWrite, EFBIG);
        // A deferred write advances the position without touching the descriptor; the bytes stay
        // in the journal until it spills them, as Flush and CopyFile ask.
        if (journal_ != nullptr && journal_->Defer(*this, position_, buffer, count)) {
            position_ += count;
            TraceLine(texts::TraceWrite, fileName_, texts::TraceOf, count);
            return;
        }
        const int result = count == 0
                               ? TruncateAt(fd_, position_)
                               : engine::WriteAt(fd_, buffer, static_cast<std::size_t>(count), position_);
        if (result < 0) RaiseWithOsError(ErrWrite, -result);
        position_ += count;
    }
    TraceLine(texts::TraceWrite, fileName_, texts::TraceOf, count);
}

// If the seek fails, MoveTo marks the position lost, so Read raises. For example, offset -1 gives
// ErrRead with EINVAL on disk.
std::int32_t TFileHandler::ReadAt(std::int64_t offset, void* buffer, std::int32_t count,
                                  bool allowShortRead) {
    Seek(offset, 0);
    return Read(buffer, count, allowShortRead);
}

// Turns readKept_ off for this call, so neither ReadWaiting nor Remember is asked to keep what is
// read ahead.
std::int32_t TFileHandler::ReadAheadAt(std::int64_t offset, void* buffer, std::int32_t count,
                                       bool allowShortRead) {
    const TFlagScope unkept(readKept_, false);
    return ReadAt(offset, buffer, count, allowShortRead);
}

// The journal's kept image is used only when it supplies the whole count. Otherwise, and for a
// count of 0, the ordinary Read runs at the position already set.
std::int32_t TFileHandler::ReadCachedAt(std::int64_t offset, void* buffer, std::int32_t count,
                                        bool allowShortRead) {
    Seek(offset, 0);
    if (journal_ != nullptr && isOpen_ && !inMemory_ && !positionLost_ && count > 0 &&
        journal_->ReadKept(*this, position_, buffer, static_cast<std::size_t>(count))) {
        position_ += count;
        TraceLine(texts::TraceRead, fileName_, texts::TraceOf, count);
        return count;
    }
    return Read(buffer, count, allowShortRead);
}

void TFileHandler::WriteAt(std::int64_t offset, const void* buffer, std::int32_t count) {
    Seek(offset, 0);
    Write(buffer, count);
}

// Spills before syncing, so the sync covers deferred writes. An in-memory file only traces.
void TFileHandler::Flush() {
    if (!inMemory_ && isOpen_) {
        SpillJournal();
        const int result = SyncFile(fd_);
        if (result < 0) RaiseWithOsError(ErrWrite, -result);
    }
    TraceLine(texts::TraceFlush, fileName_);
}

// On disk this is the handler's own counter, not the descriptor's offset.
std::int64_t TFileHandler::CurrentPosition() const {
    if (!inMemory_) return position_;
    FileSectionGuard guard;
    return memoryFile_->Seek(memoryHandle_, 0, 1);
}

// When a journal is attached it answers the size, since writes it holds have not reached the
// descriptor.
std::int64_t TFileHandler::CurrentSize() const {
    if (!inMemory_) {
        if (journal_ != nullptr) return journal_->SizeOf(*this);
        return FileSize(fd_);
    }
    FileSectionGuard guard;
    return memoryFile_->Size();
}

void TFileHandler::SpillJournal() const {
    if (journal_ != nullptr) journal_->SpillFor(*this);
}

// Performs no checks; MoveTo validates the target first.
void TFileHandler::SetPosition(std::int64_t position) {
    if (!inMemory_) {
        position_ = position;
        return;
    }
    FileSectionGuard guard;
    memoryFile_->Seek(memoryHandle_, position, 0);
}

void TFileHandler::ResetPosition() noexcept {
    position_ = 0;
    positionLost_ = false;
}

// Origin 0 counts from the start, 1 from the current position (unless it is lost) and 2 from the
// size; any other origin is a failure. For example, at position 100, a move by -150 from origin 1
// gives -50, which marks the position lost and returns -1; a later Seek(20, 0) restores it.
std::int64_t TFileHandler::MoveTo(std::int64_t offset, int origin) {
    // A closed handler reports 0 in memory and -1 on disk, without changing any state.
    if (!isOpen_) return inMemory_ ? 0 : -1;
    std::int64_t base = -1;
    if (origin == 0) {
        base = 0;
    } else if (origin == 1 && !positionLost_) {
        base = CurrentPosition();
    } else if (origin == 2) {
        base = CurrentSize();
    }
    std::int64_t target = -1;
    if (base < 0 || __builtin_add_overflow(base, offset, &target) || target < 0) {
        // Keeping the old position would let the next write land where the caller did not mean it.
        positionLost_ = true;
        return -1;
    }
    SetPosition(target);
    positionLost_ = false;
    return target;
}

// The trace records the requested origin and offset, not the result.
std::int64_t TFileHandler::Seek(std::int64_t offset, int origin) {
    const std::int64_t position = MoveTo(offset, origin);
    TraceLine(texts::TraceSeek, fileName_, texts::TraceSeekFrom, origin, texts::TraceSeekTo, offset);
    return position;
}

// Moves the position to the end as a side effect, which is what WriteTrace relies on before
// appending.
std::int64_t TFileHandler::GetSize() {
    const std::int64_t size = MoveTo(0, 2);
    TraceLine(texts::TraceGetSize, fileName_);
    return size;
}

// An exclusive handler reports success without locking. A range that is not lockable, or a closed
// disk file, gives false, and an in-memory handler with no file gives true. The attempt is traced
// either way.
bool TFileHandler::LockRange(std::int64_t offset, std::int64_t length, bool lock) {
    if (exclusive_) return true;
    bool done = false;
    if (!LockableRange(offset, length)) {
        done = false;
    } else if (inMemory_) {
        FileSectionGuard guard;
        if (memoryFile_ == nullptr) {
            done = true;
        } else {
            done = lock ? memoryFile_->LockRange(offset, length) : memoryFile_->UnlockRange(offset, length);
        }
    } else if (isOpen_) {
        done = lock ? LockDiskRange(offset, length) : UnlockDiskRange(offset, length);
    }
    TraceLine(lock ? texts::TraceLock : texts::TraceUnlock, fileName_, texts::TraceRangeFrom, offset,
              texts::TraceRangeFor, length);
    return done;
}

// Both ranges must be recorded with these exact lengths and be neighbours in the registry, so a
// single unlock from the first range's start to the second range's end releases exactly them. For
// example, (100,10) and (200,5) become one unlock of 105 bytes from 100; bytes 110 to 199 belong
// to no lock of this handler.
bool TFileHandler::UnlockTogether(std::int64_t first, std::int64_t firstLength, std::int64_t second,
                                  std::int64_t secondLength) {
    if (exclusive_ || inMemory_ || !isOpen_) return false;
    if (second < first) {
        std::swap(first, second);
        std::swap(firstLength, secondLength);
    }
    const auto low = lockedRanges_.find(first);
    const auto high = lockedRanges_.find(second);
    if (low == lockedRanges_.end() || high == lockedRanges_.end() || low == high || low->second != firstLength ||
        high->second != secondLength || std::next(low) != high) {
        return false;
    }
    const std::int64_t end = second + secondLength;
    if (UnlockBytes(fd_, first, end - first) != 0) return false;
    lockedRanges_.erase(low);
    lockedRanges_.erase(high);
    TraceLine(texts::TraceUnlock, fileName_, texts::TraceRangeFrom, first, texts::TraceRangeFor, firstLength);
    TraceLine(texts::TraceUnlock, fileName_, texts::TraceRangeFrom, second, texts::TraceRangeFor, secondLength);
    return true;
}

// On disk, a positive answer from the query means another holder has bytes of the range locked.
bool TFileHandler::RangeLockedElsewhere(std::int64_t offset, std::int64_t length) {
    if (exclusive_) return false;
    if (inMemory_) {
        FileSectionGuard guard;
        return memoryFile_ != nullptr && memoryFile_->RangeLocked(offset, length);
    }
    return isOpen_ && BytesLockedElsewhere(fd_, offset, length) > 0;
}

// Only a shared, open disk handler waits, for at most the given limit. A range that overlaps one
// of its own locks is refused without asking the kernel, and only a successful lock is recorded.
LockWaitResult TFileHandler::LockRangeWithin(std::int64_t offset, std::int64_t length,
                                             std::chrono::microseconds limit) {
    if (exclusive_) return LockWaitResult::Locked;
    if (inMemory_ || !isOpen_ || !LockableRange(offset, length) || OverlapsOwnRange(offset, length)) {
        return LockWaitResult::Unavailable;
    }
    const LockWaitResult result = LockBytesWithin(fd_, offset, length, writable_, limit);
    if (result == LockWaitResult::Locked) lockedRanges_.emplace(offset, length);
    TraceLine(texts::TraceLock, fileName_, texts::TraceRangeFrom, offset, texts::TraceRangeFor, length);
    return result;
}

// The waiter captures this handler, so the handler must outlive it.
LockWaiter TFileHandler::WaiterFor(std::int64_t offset, std::int64_t length) {
    return [this, offset, length](std::chrono::microseconds limit) {
        return LockRangeWithin(offset, length, limit);
    };
}

// Written as a subtraction to avoid overflow: offset plus length must not pass ShareByteOffset.
bool TFileHandler::LockableRange(std::int64_t offset, std::int64_t length) noexcept {
    // An empty range would lock to the end of every possible file, and the share byte is not the
    // caller's to touch.
    return offset >= 0 && length > 0 && offset <= ShareByteOffset - length;
}

// lockedRanges_ maps each offset to a length in offset order, and its ranges never overlap, so
// checking the next range and the one just before suffices. With {(100,10)}, a query of (105,3)
// overlaps because 110 > 105, while a query of (110,5) does not.
bool TFileHandler::OverlapsOwnRange(std::int64_t offset, std::int64_t length) const {
    const auto next = lockedRanges_.upper_bound(offset);
    if (next != lockedRanges_.end() && next->first < offset + length) return true;
    if (next == lockedRanges_.begin()) return false;
    const auto previous = std::prev(next);
    return previous->first + previous->second > offset;
}

bool TFileHandler::LockDiskRange(std::int64_t offset, std::int64_t length) {
    // The kernel merges a descriptor's own overlapping locks; the registry makes them conflict instead,
    // as they do between two handlers.
    if (OverlapsOwnRange(offset, length)) return false;
    // Only a shared handler locks: its descriptor can write exactly when the handler may.
    if (LockBytes(fd_, offset, length, writable_) != 0) return false;
    lockedRanges_.emplace(offset, length);
    return true;
}

// Only a range recorded with exactly this offset and length is unlocked; a partial unlock is
// refused.
bool TFileHandler::UnlockDiskRange(std::int64_t offset, std::int64_t length) {
    const auto held = lockedRanges_.find(offset);
    if (held == lockedRanges_.end() || held->second != length) return false;
    if (UnlockBytes(fd_, offset, length) != 0) return false;
    lockedRanges_.erase(held);
    return true;
}

bool TFileHandler::FileExists() {
    bool exists = false;
    if (inMemory_) {
        FileSectionGuard guard;
        // Reports nothing: without a current session there are no in-memory files.
        TFileSession* const session = CurrentEngineSession();
        exists = session != nullptr && session->MemoryFiles().FileExists(fileName_);
    } else {
        exists = DiskFileExists(fileName_);
    }
    TraceLine(texts::TraceFileExists, fileName_);
    return exists;
}

// Setting the current value is accepted even while open; a real change needs a closed handler. The
// next two setters follow the same rule.
void TFileHandler::SetInMemory(bool inMemory) {
    if (inMemory == inMemory_) return;
    if (isOpen_) Raise(ErrFileInUse);
    inMemory_ = inMemory;
}

void TFileHandler::SetExclusive(bool exclusive) {
    if (exclusive == exclusive_) return;
    if (isOpen_) Raise(ErrFileInUse);
    exclusive_ = exclusive;
}

void TFileHandler::SetReadOnly(bool readOnly) {
    if (readOnly == readOnly_) return;
    if (isOpen_) Raise(ErrFileInUse);
    readOnly_ = readOnly;
}

// The untranslated name is compared with the stored one.
void TFileHandler::SetFileName(std::string_view name) {
    if (name == fileName_) return;
    if (isOpen_) Raise(ErrFileInUse);
    std::string translated = TranslateFileName(name);
    // A cut name could be another file's: open, create or delete would then act on that one.
    if (translated.size() > MaxShortString) RaiseEngineError(ErrInvalidPath, translated);
    fileName_ = std::move(translated);
}

// Ignored while open: this setter is noexcept and cannot raise.
void TFileHandler::SetWriteThrough(bool writeThrough) noexcept {
    if (!isOpen_) writeThrough_ = writeThrough;
}

// The error number is recorded as context before it is mapped; any unlisted number gives
// ErrOsError.
std::uint16_t TFileHandler::MapOSError(int error) noexcept {
    SetOsErrorContext(error);
    switch (error) {
        case ENOENT:
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return ErrInvalidPath;
        case EMFILE:
        case ENFILE:
            return ErrTooManyFilesOpen;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case EBUSY:
        case ETXTBSY:
        // How the share byte's lock refuses: another handle holds the file.
        case EAGAIN:
            return ErrAccessDenied;
        case EBADF:
            return ErrInvalidFileHandle;
        case ENOMEM:
            return ErrOutOfMemory;
        case ENODEV:
        case ENXIO:
            return ErrDeviceAccessDenied;
        case EXDEV:
            return ErrFileMoved;
        default:
            return ErrOsError;
    }
}

// append_ is set before Open, so OpenHandle passes it to the open options.
std::unique_ptr<TFileHandler> TFileHandler::OpenTraceLog() {
    // An existing log is kept: every handler and every program that traces appends to it.
    ReserveNewFile(texts::TraceLogName);
    auto log = std::make_unique<TFileHandler>();
    log->append_ = true;
    log->SetFileName(texts::TraceLogName);
    log->Open();
    return log;
}

// The inner catch swallows failures of opening or writing the log. The outer one covers saving and
// restoring the context, which keeps this function noexcept.
void TFileHandler::WriteTrace(std::string_view text) noexcept {
    if (!trace_) return;
    try {
        // The traced operation's error context stays as that operation left it.
        const ErrorContext saved = CurrentErrorContext();
        try {
            if (!traceLog_) traceLog_ = OpenTraceLog();
            std::string line(text.substr(0, MaxTraceText));
            line += TraceLineEnd;
            // Moves to the log's end first, so the line lands after what other writers have
            // appended since.
            traceLog_->GetSize();
            traceLog_->Write(line.data(), static_cast<std::int32_t>(line.size()));
        } catch (...) {
            // A trace that cannot be written never fails the operation it traces.
        }
        CurrentErrorContext() = saved;
    } catch (...) {
    }
}

}  // namespace engine
