/*
 * Wraps a C stream opened in binary mode and turns each failure into a stored message. The first
 * failure sticks: after it, reads, writes, seeks and flushes do nothing until open() starts
 * afresh. Each operation clears errno beforehand and falls back to EIO, so a stale number from an
 * earlier call is never reported. Writers should end with close(), since buffered bytes may fail
 * only then.
 */
#include "gcode/byte_file.h"

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

namespace vexlo::gcode {

std::string systemErrorText(int errorNumber) {
    return std::generic_category().message(errorNumber);
}

namespace {

std::FILE* openWith(const std::filesystem::path& path, const char* mode) {
#ifdef _WIN32
    // Mode strings are plain ASCII, so widening them character by character is enough.
    std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
    return _wfopen(path.c_str(), wideMode.c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

}  // namespace

// The result of the close is dropped here; call close() first to learn whether the last bytes were
// written.
ByteFile::~ByteFile() {
    if (file_ != nullptr)
        std::fclose(file_);
}

// Emptying the source's pointer leaves one owner, so the stream is closed once.
ByteFile::ByteFile(ByteFile&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)),
      failed_(other.failed_),
      error_(std::move(other.error_)) {}

ByteFile& ByteFile::operator=(ByteFile&& other) noexcept {
    if (this != &other) {
        if (file_ != nullptr)
            std::fclose(file_);
        file_ = std::exchange(other.file_, nullptr);
        failed_ = other.failed_;
        error_ = std::move(other.error_);
    }
    return *this;
}

bool ByteFile::open(const std::filesystem::path& path, Mode mode) {
    if (file_ != nullptr)
        std::fclose(file_);
    failed_ = false;
    error_.clear();
    errno = 0;
    file_ = openWith(path, mode == Mode::Read ? "rb" : mode == Mode::Write ? "wb" : "r+b");
    // Only a missing file is created. Trying "wb" after another error, such as denied access,
    // could empty a file that exists.
    if (file_ == nullptr && mode == Mode::Update && errno == ENOENT) {
        // Created empty first: no mode of the C library creates without emptying.
        if (std::FILE* created = openWith(path, "wb")) {
            std::fclose(created);
            errno = 0;
            file_ = openWith(path, "r+b");
        }
    }
    if (file_ == nullptr) {
        fail(errno != 0 ? errno : EIO);
        return false;
    }
    return true;
}

std::size_t ByteFile::read(char* buffer, std::size_t size) {
    if (file_ == nullptr || failed_)
        return 0;
    errno = 0;
    std::size_t got = std::fread(buffer, 1, size, file_);
    // A short read alone is no failure: asking for 100 bytes with 40 left returns 40. Bytes read
    // before an error are returned too, so check failed().
    if (got < size && std::ferror(file_))
        fail(errno != 0 ? errno : EIO);
    return got;
}

bool ByteFile::seek(std::uint64_t offset) {
    if (file_ == nullptr || failed_)
        return false;
    errno = 0;
#ifdef _WIN32
    // The 64-bit call is needed because long has 32 bits on Windows, too few for offsets of 2 GiB
    // and more.
    int moved = _fseeki64(file_, static_cast<__int64>(offset), SEEK_SET);
#else
    int moved = fseeko(file_, static_cast<off_t>(offset), SEEK_SET);
#endif
    if (moved != 0) {
        fail(errno != 0 ? errno : EIO);
        return false;
    }
    return true;
}

// Zero is also a valid position, so only failed() tells the two apart.
std::uint64_t ByteFile::position() {
    if (file_ == nullptr || failed_)
        return 0;
    errno = 0;
#ifdef _WIN32
    __int64 at = _ftelli64(file_);
#else
    off_t at = ftello(file_);
#endif
    if (at < 0) {
        fail(errno != 0 ? errno : EIO);
        return 0;
    }
    return static_cast<std::uint64_t>(at);
}

bool ByteFile::write(const char* data, std::size_t size) {
    if (file_ == nullptr || failed_)
        return false;
    if (size == 0)
        return true;
    errno = 0;
    // A partial write counts as a failure, though some of its bytes may have reached the file.
    if (std::fwrite(data, 1, size, file_) != size) {
        fail(errno != 0 ? errno : EIO);
        return false;
    }
    return true;
}

bool ByteFile::flush() {
    if (file_ == nullptr || failed_)
        return false;
    errno = 0;
    if (std::fflush(file_) != 0) {
        fail(errno != 0 ? errno : EIO);
        return false;
    }
    return true;
}

bool ByteFile::close() {
    if (file_ == nullptr)
        return !failed_;
    errno = 0;
    // Flush and close are checked apart, each with its own errno, so that a failed flush is
    // reported ahead of a failed close.
    bool flushed = std::fflush(file_) == 0;
    int flushError = errno;
    errno = 0;
    bool closed = std::fclose(file_) == 0;
    int closeError = errno;
    // The stream is gone even if fclose failed, so the pointer must not be used again. A repeated
    // close() just returns the earlier verdict.
    file_ = nullptr;
    if (!failed_ && !flushed)
        fail(flushError != 0 ? flushError : EIO);
    if (!failed_ && !closed)
        fail(closeError != 0 ? closeError : EIO);
    return !failed_;
}

// Later errors are often consequences of the first, so the first message is kept.
void ByteFile::fail(int errorNumber) {
    if (failed_)
        return;
    failed_ = true;
    error_ = systemErrorText(errorNumber);
}

}  // namespace vexlo::gcode
