#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "gcode/byte_file.h"
#include "gcode/line_end_copy.h"

namespace vexlo::gcode {

/// @brief Copies a file's bytes into an output as they are read, every line end in one form.
///
/// The bytes before the first line end that changes are copied from file to file inside the
/// system where it can (copy_file_range on Linux), without passing through this process; where
/// the system refuses, and from that line end on, the bytes read are written (converted).
class BodyCopier {
  public:
    /// @brief source: the open file the bytes are read from; out: open, where the body goes.
    BodyCopier(ByteFile& source, ByteFile& out, std::string_view lineEnd);

    /// @brief The next bytes, read from the source at the offset at; false on failure (error()).
    bool add(std::uint64_t at, const char* data, std::size_t size);
    /// @brief After the last bytes; false on failure. The output is flushed, not closed.
    bool finish();

    /// @brief The source ended before the system could copy bytes that had been read from it.
    bool sourceShrank() const { return sourceShrank_; }
    const std::string& error() const { return error_; }
    /// @brief The output's offset after the body.
    std::uint64_t end() const { return outEnd_; }

  private:
    bool copyKept(std::uint64_t at, const char* data, std::size_t size);
    bool copyInKernel(std::uint64_t at, std::size_t size);
    bool writeAtEnd(const char* data, std::size_t size);
    bool fail(std::string error);

    ByteFile& source_;
    ByteFile& out_;
    std::string_view lineEnd_;
    ConversionStart start_;
    LineEndConverter converter_;
    bool converting_ = false;
    bool inKernel_ = true;
    bool streamAtEnd_ = true;  // out_'s own position is outEnd_
    bool sourceShrank_ = false;
    bool failed_ = false;
    std::uint64_t outEnd_ = 0;
    std::string converted_;
    std::string error_;
};

/// @brief How a copy inside the system ended.
enum class KernelCopy {
    Copied,
    Refused,       ///< the system copies nothing between these files: copy them by hand
    Failed,        ///< error says why
    SourceShrank,  ///< the source ended before size bytes
};

/// @brief Copies size bytes of source from its start to the end of out inside the system
/// (copy_file_range on Linux; elsewhere always Refused), telling step the bytes copied so far
/// after every part; out is flushed first and stands after the bytes when Copied.
KernelCopy copyInKernel(ByteFile& source, ByteFile& out, std::uint64_t size,
                        const std::function<void(std::uint64_t copied)>& step, std::string& error);

}  // namespace vexlo::gcode
