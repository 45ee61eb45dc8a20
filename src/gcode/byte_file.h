#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace vexlo::gcode {

/// @brief A file opened as bytes (no text conversion), with every failure kept as a message.
///
/// Reads and writes go through the C library, so that read errors are told apart from the end
/// of the file and a failed write or close (a full disk) is seen.
class ByteFile {
  public:
    /// @brief Read; Write creates or empties the file; Update writes into the file as it is,
    /// creating it when missing.
    enum class Mode { Read, Write, Update };

    ByteFile() = default;
    ~ByteFile();
    ByteFile(const ByteFile&) = delete;
    ByteFile& operator=(const ByteFile&) = delete;
    ByteFile(ByteFile&& other) noexcept;
    ByteFile& operator=(ByteFile&& other) noexcept;

    /// @brief Opens the file; false with error() set on failure.
    bool open(const std::filesystem::path& path, Mode mode);
    bool isOpen() const { return file_ != nullptr; }
    /// @brief The C library's stream, for the system calls that need its descriptor.
    std::FILE* stream() const { return file_; }

    /// @brief Reads up to size bytes; 0 at the end of the file or on failure (see failed()).
    std::size_t read(char* buffer, std::size_t size);
    /// @brief Moves the position of the next read or write to a byte offset; false with error()
    /// set on failure.
    bool seek(std::uint64_t offset);
    /// @brief The position of the next read or write; 0 with error() set on failure.
    std::uint64_t position();
    /// @brief Writes all bytes; false with error() set on failure.
    bool write(const char* data, std::size_t size);
    /// @brief Hands the bytes written so far to the system; false with error() set on failure.
    bool flush();
    /// @brief Flushes and closes; false with error() set when the flush or the close failed.
    bool close();

    bool failed() const { return failed_; }
    /// @brief What went wrong, as the system tells it ("No space left on device").
    const std::string& error() const { return error_; }

  private:
    void fail(int errorNumber);

    std::FILE* file_ = nullptr;
    bool failed_ = false;
    std::string error_;
};

/// @brief The system's text for an error number.
std::string systemErrorText(int errorNumber);

}  // namespace vexlo::gcode
