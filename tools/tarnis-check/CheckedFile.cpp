/*
 * Opens one of a table's files shared and read-only, and reads it at offsets. Where the journal
 * holds an open change for the file, it serves the size and bytes that the put-back would leave
 * instead of those on disk. OpenShared must run before ReadAt, because it sets the put-back view
 * and both sizes that ReadAt relies on. The journal file itself is read as it lies, because no
 * put-back is open yet when it is opened.
 */
#include "tools/tarnis-check/CheckedFile.h"

#include <algorithm>
#include <span>

#include "engine/base/EngineError.h"

namespace tarnischeck {

// Plain decimal with no grouping, e.g. 4096 gives "4096".
std::string Num(std::uint64_t value) {
    return std::to_string(value);
}

bool CheckedFile::OpenShared(std::string& failure) {
    try {
        file_.SetFileName(name_);
        // All three settings must be in place before Open.
        file_.SetExclusive(false);
        file_.SetReadOnly(true);
        file_.Open();
    } catch (const engine::ETARNISEngineError& error) {
        failure = error.Message();
        return false;
    }
    sizeNow_ = file_.GetSize();
    putBack_ = check_.PutBackOf(name_);
    // A negative size from GetSize is kept as it is; only a size of zero or more is put through
    // the put-back's Length.
    fileSize_ = putBack_ != nullptr && sizeNow_ >= 0 ? putBack_->Length(sizeNow_) : sizeNow_;
    return true;
}

bool CheckedFile::Exists() {
    file_.SetFileName(name_);
    return file_.FileExists();
}

// Without a put-back, bytes and count come straight from the file, and a short read returns fewer
// than count.
std::size_t CheckedFile::ReadAt(std::int64_t offset, std::uint8_t* buffer, std::size_t count) {
    if (putBack_ == nullptr) {
        file_.Seek(offset, 0);
        return static_cast<std::size_t>(file_.Read(buffer, static_cast<std::int32_t>(count), true));
    }
    // At or past the put-back length nothing is read. The count is cut to the length, e.g. length
    // 1000, offset 900 and count 200 leave 100.
    if (offset >= fileSize_) return 0;
    count = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(count), fileSize_ - offset));
    // The file's own bytes up to where the put-back keeps them, zeros past them, the saved bytes over both.
    std::size_t got = 0;
    // Only bytes below KeptLength come from disk. Bytes beyond it are past the file's start length
    // or its current end.
    const std::int64_t kept = putBack_->KeptLength(sizeNow_);
    if (offset < kept) {
        const auto wanted =
            static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(count), kept - offset));
        file_.Seek(offset, 0);
        got = static_cast<std::size_t>(file_.Read(buffer, static_cast<std::int32_t>(wanted), true));
    }
    // Whatever the disk read did not supply becomes zero, so the saved runs lay over a defined
    // buffer.
    std::fill(buffer + got, buffer + count, std::uint8_t{0});
    putBack_->Apply(offset, std::span<std::uint8_t>(buffer, count));
    // The clamped count is answered even when the disk gave fewer bytes, since the rest of the
    // buffer is zeros and saved bytes.
    return count;
}

}  // namespace tarnischeck
