/*
 * Tests the POSIX file layer: copying by handle, share-byte locks, reserving files and holding
 * them by identity, and turning names into system paths. It also covers finding names without
 * regard to case, sleeping, refusing FIFOs, armed I/O faults and writes cut into pieces. Each test
 * uses relative names inside its own TempDirectory. Failures come back as a negated errno value;
 * WriteAt gives 0 on success, and ReadAt gives the number of bytes read.
 */
#include "engine/os/PosixFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "tests/engine/support/TempDirectory.h"

namespace {

namespace fs = std::filesystem;

// The buffer a copy moves through, as the file handler gives it.
std::span<std::uint8_t> CopyBuffer() {
    // Static, so the chunk is allocated once and the span stays valid after the call; every test
    // in the file copies through the same buffer.
    static std::vector<std::uint8_t> chunk(engine::CopyChunkSize);
    return chunk;
}

// A descriptor closed with the test.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    // A failed open gives a negative value, which is not closed.
    ~Fd() {
        if (fd_ >= 0) close(fd_);
    }
    // Not copyable: two owners would close the same descriptor twice.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the file byte for byte; a file that cannot be opened reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(const fs::path& path, const std::string& bytes) {
    // Replaces the file's contents, or creates the file; an empty string leaves an empty file.
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(PosixFile, CopiesTheWholeFileFromItsStart) {
    enginetest::TempDirectory directory;
    std::string bytes(200000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13);
    Write("source.DAT", bytes);
    Write("target.DAT", std::string(300000, 'x'));  // longer: must end up exactly as long as the source
    Fd source(open("source.DAT", O_RDONLY | O_CLOEXEC));
    // The source's position is moved to 5000, so a copy that read from the current position would
    // miss the first 5000 bytes.
    lseek(source.Get(), 5000, SEEK_SET);
    EXPECT_EQ(engine::CopyFileByHandle(source.Get(), "target.DAT", CopyBuffer()), 0);
    EXPECT_EQ(Contents("target.DAT"), bytes);
}

TEST(PosixFile, CopyFromADirectoryFailsAndLeavesNoFile) {
    enginetest::TempDirectory directory;
    fs::create_directory("sub");
    Fd source(open("sub", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    EXPECT_EQ(engine::CopyFileByHandle(source.Get(), "copy.DAT", CopyBuffer()), -EISDIR);
    EXPECT_FALSE(fs::exists("copy.DAT"));
}

TEST(PosixFile, CopyNeverEmptiesAFileSomebodyHoldsExclusively) {
    enginetest::TempDirectory directory;
    Write("source.DAT", "new");
    Write("busy.DAT", "old contents");
    Fd holder(open("busy.DAT", O_RDWR | O_CLOEXEC));
    ASSERT_EQ(engine::LockShareByte(holder.Get(), true), 0);
    Fd source(open("source.DAT", O_RDONLY | O_CLOEXEC));
    // The holder's exclusive share-byte lock makes the copy fail, and the target keeps its old
    // contents rather than being cut to zero first.
    EXPECT_LT(engine::CopyFileByHandle(source.Get(), "busy.DAT", CopyBuffer()), 0);
    EXPECT_EQ(Contents("busy.DAT"), "old contents");
}

TEST(PosixFile, CopyIntoAMissingDirectoryFails) {
    enginetest::TempDirectory directory;
    Write("source.DAT", "abc");
    Fd source(open("source.DAT", O_RDONLY | O_CLOEXEC));
    EXPECT_EQ(engine::CopyFileByHandle(source.Get(), "missing\\copy.DAT", CopyBuffer()), -ENOENT);
}

TEST(PosixFile, ShareByteLocksExcludeEachOther) {
    enginetest::TempDirectory directory;
    Write("t.DAT", "");
    Fd a(open("t.DAT", O_RDWR | O_CLOEXEC));
    Fd b(open("t.DAT", O_RDWR | O_CLOEXEC));
    EXPECT_EQ(engine::LockShareByte(a.Get(), false), 0);
    EXPECT_EQ(engine::LockShareByte(b.Get(), false), 0);
    // Two descriptors may both hold the shared lock, but b cannot take it exclusively while a
    // holds it shared.
    EXPECT_LT(engine::LockShareByte(b.Get(), true), 0);
}

TEST(PosixFile, ReserveCreatesOnlyNewFiles) {
    enginetest::TempDirectory directory;
    EXPECT_EQ(engine::ReserveNewFile("new.DAT"), 0);
    EXPECT_TRUE(fs::exists("new.DAT"));
    EXPECT_EQ(engine::ReserveNewFile("new.DAT"), -EEXIST);
}

TEST(PosixFile, AHeldFileIsKnownByItsIdentityNotItsName) {
    enginetest::TempDirectory directory;
    ASSERT_EQ(engine::ReserveNewFile("r.DAT"), 0);
    const engine::HeldFile held("r.DAT");
    EXPECT_TRUE(held.IsAt("r.DAT"));
    // A name in another letter case still finds the same file.
    EXPECT_TRUE(held.IsAt("R.dat"));
    EXPECT_FALSE(held.IsAt("other.DAT"));
    // Deleted and made again under the same name, empty as before: another file.
    ASSERT_EQ(engine::DeleteDiskFile("r.DAT"), 0);
    EXPECT_FALSE(held.IsAt("r.DAT"));
    ASSERT_EQ(engine::ReserveNewFile("r.DAT"), 0);
    EXPECT_FALSE(held.IsAt("r.DAT"));
    EXPECT_FALSE(engine::HeldFile("missing.DAT").IsAt("missing.DAT"));
}

// Threads reserving one name in turn, each deleting its file as a failed create does and then cleaning up
// through its hold: no clean-up ever takes the file another thread has just reserved. KEYVALE_STRESS_SCALE
// multiplies the rounds.
TEST(PosixFile, ACleanUpByIdentityLeavesAnotherThreadsReservation) {
    enginetest::TempDirectory directory;
    const char* scaleText = std::getenv("KEYVALE_STRESS_SCALE");
    // A missing, zero, negative or non-numeric scale counts as 1; a scale of 3 gives 900 rounds
    // for each of the four threads.
    const int scale = scaleText != nullptr && std::atoi(scaleText) > 0 ? std::atoi(scaleText) : 1;
    const int rounds = 300 * scale;
    std::atomic<int> lost{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < rounds;) {
                // A round counts only once this thread has reserved the name; while another thread
                // holds it, this one yields and tries again.
                if (engine::ReserveNewFile("n.DAT") != 0) {
                    std::this_thread::yield();
                    continue;
                }
                ++round;
                const engine::HeldFile held("n.DAT");
                // The reservation is this thread's until it deletes it: nobody else may have taken it.
                if (!held.IsAt("n.DAT")) ++lost;
                std::this_thread::yield();
                if (!held.IsAt("n.DAT")) ++lost;
                engine::DeleteDiskFile("n.DAT");
                std::this_thread::yield();
                // By now another thread may have reserved the name again; the identity check keeps
                // this delete off that file, and a wrong delete would show as lost in that
                // thread's checks.
                if (held.IsAt("n.DAT")) engine::DeleteDiskFile("n.DAT");
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(lost.load(), 0);
}

TEST(PosixFile, NamesForTheOperatingSystem) {
    // Backslashes become slashes, and the single byte 0xE9 comes out as the UTF-8 spelling of
    // U+00E9.
    EXPECT_EQ(engine::ToOsPath("dir\\caf\xE9.DAT"), "dir/caf\u00E9.DAT");
    enginetest::TempDirectory directory;
    EXPECT_EQ(engine::CurrentDirectory(), fs::current_path().string());
}

TEST(PosixFile, DelaySleepsMoreThanTheGivenTime) {
    for (const int ms : {0, 15}) {
        const auto start = std::chrono::steady_clock::now();
        // Even Delay(0) must take at least 1 ms.
        engine::Delay(ms);
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(ms + 1));
    }
}

TEST(PosixFile, ResolvesTheLastPartWithoutLetterCase) {
    enginetest::TempDirectory directory;
    fs::create_directory("sub");
    Write("sub/config.DAT", "");
    Write("A.DAT", "");
    // A.DAT and a.DAT both exist, so the file system must tell case apart; 'A' (0x41) sorts before
    // 'a' (0x61), which makes a.dat resolve to A.DAT.
    Write("a.DAT", "");
    Write("caf\u00E9.DAT", "");
    const struct {
        const char* name;
        const char* path;
    } cases[] = {
        {"sub\\Config.Dat", "sub/config.DAT"},  // the directory as spelled, the file as found
        {"A.DAT", "A.DAT"},                     // an exact spelling wins
        {"a.dat", "A.DAT"},                     // else the first match in byte order
        {"CAF\xC9.dat", "caf\u00E9.DAT"},       // accented letters match their other case
        {"new.Dat", "new.Dat"},                 // nothing found: as spelled
        {"SUB/config.DAT", "SUB/config.DAT"},   // only the last part is looked for
    };
    for (const auto& c : cases) EXPECT_EQ(engine::ResolvePath(c.name), c.path) << c.name;
}

TEST(PosixFile, OpeningAFifoNeitherBlocksNorSucceeds) {
    enginetest::TempDirectory directory;
    // A FIFO with no writer would block an open for reading; both opens and the create must come
    // back at once with -EPERM.
    ASSERT_EQ(mkfifo("pipe.DAT", 0666), 0);
    for (const auto access : {engine::FileAccess::Read, engine::FileAccess::ReadWrite}) {
        EXPECT_EQ(engine::OpenFileHandle("pipe.DAT", {access, false, false, false}), -EPERM);
    }
    EXPECT_EQ(engine::CreateFileHandle("pipe.DAT", false), -EPERM);
}

}  // namespace

TEST(PosixFile, AnArmedFaultFailsOnlyTheNthCallOfItsKindOnItsFile) {
    enginetest::TempDirectory directory;
    Write("t.DAT", "abcdef");
    Write("other.DAT", "xyz");
    const Fd first(engine::OpenFileHandle("t.DAT", {engine::FileAccess::ReadWrite, false, false, false}));
    const Fd second(engine::OpenFileHandle("t.dat", {engine::FileAccess::Read, false, false, false}));
    const Fd other(engine::OpenFileHandle("other.DAT", {engine::FileAccess::ReadWrite, false, false, false}));
    ASSERT_GE(first.Get(), 0);
    ASSERT_GE(second.Get(), 0);
    ASSERT_GE(other.Get(), 0);
    char buffer[8] = {};
    // The name is matched without regard to case, so T.dat arms the fault for t.DAT.
    ASSERT_TRUE(engine::ArmIoFault(engine::IoCall::Read, "T.dat", 3, EIO));
    // Another file and writes do not count; every descriptor of the file does.
    EXPECT_EQ(engine::ReadAt(other.Get(), buffer, 3, 0), 3);
    EXPECT_EQ(engine::WriteAt(first.Get(), "A", 1, 0), 0);
    EXPECT_EQ(engine::ReadAt(first.Get(), buffer, 2, 0), 2);
    EXPECT_EQ(engine::ReadAt(second.Get(), buffer, 2, 0), 2);
    EXPECT_FALSE(engine::IoFaultFired());
    // Reads 1 and 2 went through first and second; this is read 3, the one that fails.
    EXPECT_EQ(engine::ReadAt(second.Get(), buffer, 2, 0), -EIO);
    EXPECT_TRUE(engine::IoFaultFired());
    // The fault fires once: read 4 succeeds and sees the A written earlier, and the count of calls
    // seen is 4.
    EXPECT_EQ(engine::ReadAt(first.Get(), buffer, 6, 0), 6);
    EXPECT_EQ(std::string(buffer, 6), "Abcdef");
    EXPECT_EQ(engine::IoFaultCallsSeen(), 4);

    // A write fault leaves the file as it was.
    ASSERT_TRUE(engine::ArmIoFault(engine::IoCall::Write, "t.DAT", 1, ENOSPC));
    EXPECT_EQ(engine::WriteAt(first.Get(), "zz", 2, 0), -ENOSPC);
    EXPECT_EQ(engine::WriteAt(first.Get(), "B", 1, 0), 0);
    // The failed write of zz left nothing, so only the B shows.
    EXPECT_EQ(Contents("t.DAT"), "Bbcdef");

    engine::DisarmIoFault();
    EXPECT_FALSE(engine::IoFaultFired());
    // Arming for a file that does not exist is refused.
    EXPECT_FALSE(engine::ArmIoFault(engine::IoCall::Read, "missing.DAT", 1, EIO));
    EXPECT_EQ(engine::ReadAt(first.Get(), buffer, 1, 0), 1);
}

// A write longer than MostBytesInOneWrite goes out in pieces; every byte must land where it belongs, whatever
// the offset's place between two boundaries.
TEST(PosixFile, AWriteCutAtTheBoundariesLandsWhole) {
    enginetest::TempDirectory directory;
    constexpr std::size_t most = engine::MostBytesInOneWrite;
    const struct {
        std::int64_t offset;
        std::size_t count;
    } cases[] = {{0, most},
                 {0, most + 1},
                 {5, most - 5},
                 {5, most},
                 {most - 3, 7},
                 {most - 1, 3 * most + 17},
                 {2 * most, 2 * most},
                 {17, 0}};
    for (const auto& written : cases) {
        SCOPED_TRACE(std::to_string(written.offset) + " + " + std::to_string(written.count));
        Write("t.DAT", "");
        const Fd fd(engine::OpenFileHandle("t.DAT", {engine::FileAccess::ReadWrite, false, false, false}));
        ASSERT_GE(fd.Get(), 0);
        std::string bytes(written.count, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
        ASSERT_EQ(engine::WriteAt(fd.Get(), bytes.data(), bytes.size(), written.offset), 0);
        // The file begins with offset zero bytes before the data; a write of no bytes leaves it
        // empty, even at offset 17.
        const std::string expected =
            written.count == 0 ? std::string()
                               : std::string(static_cast<std::size_t>(written.offset), '\0') + bytes;
        EXPECT_EQ(Contents("t.DAT"), expected);
    }
}
