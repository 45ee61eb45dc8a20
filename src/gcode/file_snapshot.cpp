/*
 * Reads the identity, size and times of a file from the operating system, through an open file or
 * by path, into a form that can be compared field by field. Both forms of snapshotOf end in the
 * same helper for the platform, snapshotOfHandle or snapshotOfStat, so the two kinds of snapshot
 * can be compared with each other. waitPastChangeTime belongs between taking a snapshot and a
 * later write that must show up as a difference.
 */
#include "gcode/file_snapshot.h"

#include <algorithm>
#include <chrono>
#include <thread>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <time.h>
#endif

namespace vexlo::gcode {

namespace {

#ifdef _WIN32

std::int64_t nanoseconds(const FILETIME& time) {
    ULARGE_INTEGER ticks;
    ticks.LowPart = time.dwLowDateTime;
    ticks.HighPart = time.dwHighDateTime;
    return static_cast<std::int64_t>(ticks.QuadPart) * 100;
}

// Accepts an invalid handle, so callers may pass one on unchecked. The handle stays the caller's
// to close.
std::optional<FileSnapshot> snapshotOfHandle(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info;
    if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info))
        return std::nullopt;
    FileSnapshot snapshot;
    snapshot.device = info.dwVolumeSerialNumber;
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // High 1 and low 5 give 4294967301.
    snapshot.identity = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    snapshot.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    snapshot.modifiedNs = nanoseconds(info.ftLastWriteTime);
    // This structure has no separate change time; the copy keeps comparison and the maximum in
    // waitPastChangeTime meaningful.
    snapshot.changedNs = snapshot.modifiedNs;
    return snapshot;
}

#else

std::int64_t nanoseconds(const timespec& time) {
    // The seconds are widened first, so that a 32-bit time_t cannot overflow: 2 s and 5 ns give
    // 2000000005.
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

FileSnapshot snapshotOfStat(const struct stat& status) {
    FileSnapshot snapshot;
    snapshot.device = static_cast<std::uint64_t>(status.st_dev);
    snapshot.identity = static_cast<std::uint64_t>(status.st_ino);
    snapshot.size = static_cast<std::uint64_t>(status.st_size);
#ifdef __APPLE__
    snapshot.modifiedNs = nanoseconds(status.st_mtimespec);
    snapshot.changedNs = nanoseconds(status.st_ctimespec);
#else
    snapshot.modifiedNs = nanoseconds(status.st_mtim);
    snapshot.changedNs = nanoseconds(status.st_ctim);
#endif
    return snapshot;
}

#endif

}  // namespace

std::optional<FileSnapshot> snapshotOf(ByteFile& file) {
    if (!file.isOpen())
        return std::nullopt;
#ifdef _WIN32
    // The C runtime still owns this handle, so unlike the one opened by path it must not be closed
    // here.
    return snapshotOfHandle(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file.stream()))));
#else
    struct stat status;
    if (fstat(fileno(file.stream()), &status) != 0)
        return std::nullopt;
    return snapshotOfStat(status);
#endif
}

std::optional<FileSnapshot> snapshotOf(const std::filesystem::path& path) {
#ifdef _WIN32
    // Access 0 asks for attributes only, and full sharing keeps other programs' handles from
    // conflicting. The backup flag lets directories be opened too.
    HANDLE handle =
        CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::optional<FileSnapshot> snapshot = snapshotOfHandle(handle);
    CloseHandle(handle);
    return snapshot;
#else
    struct stat status;
    // Follows symbolic links: the snapshot is of the target.
    if (stat(path.c_str(), &status) != 0)
        return std::nullopt;
    return snapshotOfStat(status);
#endif
}

void waitPastChangeTime(const FileSnapshot& snapshot) {
    // File times come from a clock that moves in ticks of a few milliseconds: a write within the
    // tick of the last one would leave them unchanged. A time far ahead of the clock (a file
    // from another machine) is not waited for: the next write sets it back anyway.
    constexpr auto kLongestWait = std::chrono::milliseconds(100);
    // The steady clock keeps a change of the system time from stretching the wait.
    const auto giveUp = std::chrono::steady_clock::now() + kLongestWait;
    const std::int64_t latest = std::max(snapshot.modifiedNs, snapshot.changedNs);
    for (;;) {
#ifdef _WIN32
        FILETIME now;
        GetSystemTimeAsFileTime(&now);
        std::int64_t clock = nanoseconds(now);
#else
        timespec now{};
#ifdef CLOCK_REALTIME_COARSE
        // Linux stamps files from this coarse clock. The precise one runs ahead of it and could
        // end the wait while a write would still get the old time.
        clock_gettime(CLOCK_REALTIME_COARSE, &now);
#else
        clock_gettime(CLOCK_REALTIME, &now);
#endif
        std::int64_t clock = nanoseconds(now);
#endif
        // Equal is not enough, as a write in the same tick would repeat the time.
        if (clock > latest || std::chrono::steady_clock::now() >= giveUp)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace vexlo::gcode
