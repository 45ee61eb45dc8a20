/*
 * Copies bytes from file to file, in the kernel where it can and through the output stream where
 * it cannot. BodyCopier passes chunks on unchanged until ConversionStart finds a line end that
 * must change, and sends everything from there through the converter. Kernel copies leave the
 * stream's own position behind, so outEnd_ holds the true end of the body and streamAtEnd_ tells
 * whether a write must seek first. The chunks must come in file order, followed by one finish. The
 * free copyInKernel moves a whole file in parts and converts nothing.
 */
#include "gcode/body_copy.h"

#include <algorithm>
#include <cerrno>

#ifdef __linux__
#include <unistd.h>
#endif

namespace vexlo::gcode {

BodyCopier::BodyCopier(ByteFile& source, ByteFile& out, std::string_view lineEnd)
    : source_(source), out_(out), lineEnd_(lineEnd), start_(lineEnd), converter_(lineEnd) {
#ifndef __linux__
    inKernel_ = false;
#endif
    // What was written before (a header) must be in the file before the system copies after it.
    if (!out_.flush())
        fail(out_.error());
    outEnd_ = out_.position();
}

bool BodyCopier::fail(std::string error) {
    // The first error is the one kept, and add and finish do nothing more once it is set.
    if (!failed_)
        error_ = std::move(error);
    failed_ = true;
    return false;
}

bool BodyCopier::add(std::uint64_t at, const char* data, std::size_t size) {
    if (failed_)
        return false;
    if (!converting_) {
        start_.add(data, size);
        if (!start_.found())
            return copyKept(at, data, size);
        converting_ = true;
        converted_.clear();
        // With a CR as the last byte of the previous chunk, say at 4095, and this chunk at 4096,
        // the line end began before this chunk. Stepping outEnd_ back one byte lets the
        // converter's output overwrite that CR, and feeding it in again lets a CR LF pair split
        // between chunks be seen whole.
        if (*start_.found() < at) {
            // The conversion starts at the CR that ended the bytes before, copied as it was.
            --outEnd_;
            streamAtEnd_ = false;
            converter_.add("\r", 1, converted_);
        }
    } else {
        converted_.clear();
    }
    converter_.add(data, size, converted_);
    return writeAtEnd(converted_.data(), converted_.size());
}

bool BodyCopier::finish() {
    if (failed_)
        return false;
    converted_.clear();
    if (!converting_ && start_.atEnd()) {
        // A lone CR ends the bytes and has been copied as it was.
        --outEnd_;
        streamAtEnd_ = false;
        converter_.add("\r", 1, converted_);
    }
    converter_.finish(converted_);
    if (!writeAtEnd(converted_.data(), converted_.size()))
        return false;
    if (!out_.flush())
        return fail(out_.error());
    return true;
}

bool BodyCopier::copyKept(std::uint64_t at, const char* data, std::size_t size) {
    if (inKernel_ && copyInKernel(at, size))
        return true;
    // False from copyInKernel means either a refusal or a failure; only a refusal may go on to the
    // write below.
    if (failed_)
        return false;
    return writeAtEnd(data, size);
}

bool BodyCopier::writeAtEnd(const char* data, std::size_t size) {
    if (size == 0)
        return true;
    if (!streamAtEnd_) {
        if (!out_.seek(outEnd_))
            return fail(out_.error());
        streamAtEnd_ = true;
    }
    if (!out_.write(data, size))
        return fail(out_.error());
    outEnd_ += size;
    return true;
}

// True when copied; false with inKernel_ cleared when the system will not, so that the bytes are
// written instead, or with a failure recorded.
bool BodyCopier::copyInKernel(std::uint64_t at, std::size_t size) {
#ifdef __linux__
    const int in = fileno(source_.stream());
    const int out = fileno(out_.stream());
    // Explicit offsets leave both descriptors' own positions alone, so the stream that reads the
    // source is not disturbed.
    auto inAt = static_cast<off64_t>(at);
    auto outAt = static_cast<off64_t>(outEnd_);
    std::size_t left = size;
    while (left > 0) {
        ssize_t copied = copy_file_range(in, &inAt, out, &outAt, left, 0);
        if (copied > 0) {
            left -= static_cast<std::size_t>(copied);
            continue;
        }
        // Zero with bytes still wanted means the source now ends before bytes that were already
        // read from it.
        if (copied == 0) {
            sourceShrank_ = true;
            return fail("The file changed while it was being read");
        }
        if (errno == EINTR)
            continue;
        // A refusal counts only while nothing of this chunk has moved, since the write by hand
        // starts again at its first byte.
        if (left == size && (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                             errno == EOPNOTSUPP || errno == EBADF || errno == EPERM)) {
            // Never set again, so no kernel copy follows a write by hand and none can overtake
            // bytes still in the stream's buffer.
            inKernel_ = false;  // this pair of files is copied by hand from now on
            return false;
        }
        return fail(systemErrorText(errno));
    }
    outEnd_ += size;
    streamAtEnd_ = false;
    return true;
#else
    (void)at;
    (void)size;
    inKernel_ = false;
    return false;
#endif
}

KernelCopy copyInKernel(ByteFile& source, ByteFile& out, std::uint64_t size,
                        const std::function<void(std::uint64_t copied)>& step, std::string& error) {
#ifdef __linux__
    // Parts of 8 MiB at most, so that step is called throughout a large copy.
    constexpr std::uint64_t kPart = std::uint64_t{8} << 20;
    if (!out.flush()) {
        error = out.error();
        return KernelCopy::Failed;
    }
    const std::uint64_t start = out.position();
    const int in = fileno(source.stream());
    const int to = fileno(out.stream());
    off64_t inAt = 0;
    auto outAt = static_cast<off64_t>(start);
    std::uint64_t copied = 0;
    while (copied < size) {
        auto part = static_cast<std::size_t>(std::min(kPart, size - copied));
        ssize_t got = copy_file_range(in, &inAt, to, &outAt, part, 0);
        if (got < 0 && errno == EINTR)
            continue;
        // Refused is returned only before the first byte, so the caller can still copy everything
        // from the start.
        if (got < 0 && copied == 0 &&
            (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
             errno == EBADF || errno == EPERM))
            return KernelCopy::Refused;
        if (got < 0) {
            error = systemErrorText(errno);
            return KernelCopy::Failed;
        }
        if (got == 0)
            return KernelCopy::SourceShrank;
        copied += static_cast<std::uint64_t>(got);
        if (step)
            step(copied);
    }
    // The stream still stands at start: after a 100 byte header and 5000 copied bytes it must move
    // to 5100, or later writes would land on the body.
    if (!out.seek(start + size)) {
        error = out.error();
        return KernelCopy::Failed;
    }
    return KernelCopy::Copied;
#else
    (void)source;
    (void)out;
    (void)size;
    (void)step;
    (void)error;
    return KernelCopy::Refused;
#endif
}

}  // namespace vexlo::gcode
