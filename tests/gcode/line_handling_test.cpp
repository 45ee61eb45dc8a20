#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "gcode/byte_file.h"
#include "gcode/line_end_copy.h"
#include "gcode/line_reader.h"
#include "gcode/line_writer.h"
#include "temp_folder.h"

namespace vexlo::gcode {
namespace {

using namespace std::string_literals;
using vexlo::testing::readFile;
using vexlo::testing::TempFolder;
using vexlo::testing::writeFile;

using Lines = std::vector<std::pair<std::string, bool>>;  // text, had a line end

Lines readAll(const std::filesystem::path& file, std::size_t chunk) {
    ByteFile in;
    EXPECT_TRUE(in.open(file, ByteFile::Mode::Read));
    LineReader reader(in, chunk);
    Lines lines;
    std::string_view line;
    bool hadEnd = false;
    while (reader.next(line, hadEnd))
        lines.emplace_back(std::string(line), hadEnd);
    EXPECT_FALSE(reader.failed());
    return lines;
}

std::uint64_t countAfter(const std::filesystem::path& file, std::size_t chunk, int skip) {
    ByteFile in;
    EXPECT_TRUE(in.open(file, ByteFile::Mode::Read));
    LineReader reader(in, chunk);
    std::string_view line;
    bool hadEnd = false;
    for (int i = 0; i < skip; ++i)
        EXPECT_TRUE(reader.next(line, hadEnd));
    return reader.countRemaining();
}

// CR LF, LF and lone CR all end a line, wherever the chunks are cut; the bytes are kept as they
// are (NUL and bytes that are no valid text included).
TEST(LineReader, SplitsOnEveryLineEndAtEveryChunkSize) {
    TempFolder folder;
    const std::string input = "G1 X1\r\nG1 X2\rG1 X3\n\n\xff\xfe\0z\r\r\nlast"s;
    const Lines expected = {{"G1 X1", true},
                            {"G1 X2", true},
                            {"G1 X3", true},
                            {"", true},
                            {std::string("\xff\xfe\0z", 4), true},
                            {"", true},
                            {"last", false}};
    writeFile(folder / "in.nc", input);
    for (std::size_t chunk : {1, 2, 3, 5, 7, 64}) {
        EXPECT_EQ(readAll(folder / "in.nc", chunk), expected) << "chunk " << chunk;
        for (int skip = 0; skip <= static_cast<int>(expected.size()); ++skip) {
            EXPECT_EQ(countAfter(folder / "in.nc", chunk, skip), expected.size() - skip)
                << "chunk " << chunk << " skip " << skip;
        }
    }
}

TEST(LineReader, EdgeInputs) {
    TempFolder folder;
    struct Case {
        std::string input;
        Lines lines;
    };
    const Case cases[] = {
        {"", {}},
        {"\n", {{"", true}}},
        {"\r", {{"", true}}},
        {"\r\n", {{"", true}}},
        {"a\r", {{"a", true}}},
        {"a", {{"a", false}}},
        {std::string(5000, 'x') + "\r\ny", {{std::string(5000, 'x'), true}, {"y", false}}},
    };
    for (const Case& c : cases) {
        writeFile(folder / "in.nc", c.input);
        for (std::size_t chunk : {1, 4, 1 << 20}) {
            EXPECT_EQ(readAll(folder / "in.nc", chunk), c.lines);
            EXPECT_EQ(countAfter(folder / "in.nc", chunk, 0), c.lines.size());
        }
    }
}

// The working copy's writer converts line ends chunk by chunk; it must give what writing the
// lines one by one gives, for both platforms' line ends.
TEST(LineEndCopy, SameBytesAsWritingEveryLine) {
    TempFolder folder;
    const std::string inputs[] = {"G1 X1\r\nG1 X2\rG1 X3\n\n\xff\xfe\0z\r\r\nlast"s,
                                  "\r",
                                  "\r\n",
                                  "\n\r",
                                  "a\r",
                                  "",
                                  "x\r\r\r\n\n"};
    for (const std::string& input : inputs) {
        writeFile(folder / "in.nc", input);
        Lines lines = readAll(folder / "in.nc", 64);
        for (std::string_view lineEnd : {"\n", "\r\n"}) {
            std::string expected;
            for (const auto& [text, hadEnd] : lines)
                expected += text + (hadEnd ? std::string(lineEnd) : "");
            for (std::size_t chunk : {1, 2, 3, 5, 64}) {
                ByteFile out;
                ASSERT_TRUE(out.open(folder / "out.nc", ByteFile::Mode::Write));
                std::string error;
                EXPECT_EQ(copyWithLineEnds(folder / "in.nc", out, lineEnd, {}, error, chunk),
                          CopyOutcome::Copied);
                ASSERT_TRUE(out.close());
                EXPECT_EQ(readFile(folder / "out.nc"), expected)
                    << "chunk " << chunk << " line end size " << lineEnd.size();
            }
        }
    }
}

// LineEndsKept says yes exactly when the copy would give the very same bytes, however the bytes
// come in pieces.
TEST(LineEndCopy, LineEndsKeptExactlyWhenTheCopyChangesNothing) {
    TempFolder folder;
    std::mt19937 random(3);
    for (int round = 0; round < 2000; ++round) {
        std::string input;
        for (std::size_t length = random() % 10; input.size() < length;)
            input += "a\r\n"[random() % 3];
        writeFile(folder / "in.nc", input);
        Lines lines = readAll(folder / "in.nc", 64);
        for (std::string_view lineEnd : {"\n", "\r\n"}) {
            std::string copied;
            for (const auto& [text, hadEnd] : lines)
                copied += text + (hadEnd ? std::string(lineEnd) : "");
            for (std::size_t piece : {1, 2, 3, 64}) {
                LineEndsKept kept(lineEnd);
                for (std::size_t at = 0; at < input.size(); at += piece)
                    kept.add(input.data() + at, std::min(piece, input.size() - at));
                EXPECT_EQ(kept.kept(), copied == input)
                    << "input size " << input.size() << " line end size " << lineEnd.size()
                    << " piece " << piece;
            }
        }
    }
}

// The bytes before the start ConversionStart finds are copied unchanged, and a copy that starts
// there gives the rest of the whole copy, however the bytes come in pieces.
TEST(LineEndCopy, ACopyMayStartWhereTheConversionStarts) {
    TempFolder folder;
    std::mt19937 random(5);
    for (int round = 0; round < 1500; ++round) {
        std::string input;
        for (std::size_t length = random() % 12; input.size() < length;)
            input += "a\r\n"[random() % 3];
        writeFile(folder / "in.nc", input);
        for (std::string_view lineEnd : {"\n", "\r\n"}) {
            auto copyFrom = [&](std::uint64_t from) {
                ByteFile out;
                EXPECT_TRUE(out.open(folder / "out.nc", ByteFile::Mode::Write));
                std::string error;
                EXPECT_EQ(
                    copyWithLineEnds(folder / "in.nc", out, lineEnd, {}, error, 64, nullptr, from),
                    CopyOutcome::Copied);
                EXPECT_TRUE(out.close());
                return readFile(folder / "out.nc");
            };
            const std::string whole = copyFrom(0);
            for (std::size_t piece : {1, 2, 3, 64}) {
                ConversionStart start(lineEnd);
                for (std::size_t at = 0; at < input.size(); at += piece)
                    start.add(input.data() + at, std::min(piece, input.size() - at));
                std::optional<std::uint64_t> from = start.atEnd();
                std::string joined =
                    from ? input.substr(0, static_cast<std::size_t>(*from)) + copyFrom(*from)
                         : input;
                EXPECT_EQ(joined, whole) << "input size " << input.size() << " line end size "
                                         << lineEnd.size() << " piece " << piece;
            }
        }
    }
}

// The copy counts the lines it copies as a LineReader does, whatever its chunk size.
TEST(LineEndCopy, CountsTheLinesItCopies) {
    TempFolder folder;
    for (const std::string& input : {"G1 X1\r\nG1 X2\rG1 X3\n\n\xff\xfe\0z\r\r\nlast"s, "\r"s,
                                     "\r\n"s, "\n\r"s, "a\r"s, ""s, "x\r\r\r\n\n"s}) {
        writeFile(folder / "in.nc", input);
        for (std::size_t chunk : {1, 2, 3, 5, 64}) {
            ByteFile out;
            ASSERT_TRUE(out.open(folder / "out.nc", ByteFile::Mode::Write));
            std::string error;
            LineCounter counter;
            EXPECT_EQ(copyWithLineEnds(folder / "in.nc", out, "\n", {}, error, chunk, &counter),
                      CopyOutcome::Copied);
            EXPECT_EQ(counter.total(), readAll(folder / "in.nc", 64).size()) << "chunk " << chunk;
        }
    }
}

TEST(LineWriter, PlatformLineEndsAndChecksTheWrites) {
    TempFolder folder;
    ByteFile out;
    ASSERT_TRUE(out.open(folder / "out.nc", ByteFile::Mode::Write));
    LineWriter writer(out, 16);
    EXPECT_TRUE(writer.writeLine("G1 X1", true));
    EXPECT_TRUE(writer.writeLine(std::string(40, 'y'), true));  // longer than the buffer
    EXPECT_TRUE(writer.writeLine("end", false));
    EXPECT_TRUE(writer.flush());
    EXPECT_TRUE(out.close());
    const std::string end(kLineEnd);
    EXPECT_EQ(readFile(folder / "out.nc"), "G1 X1" + end + std::string(40, 'y') + end + "end");

    if (!vexlo::testing::haveFullDevice())
        return;
    ByteFile full;
    ASSERT_TRUE(full.open(vexlo::testing::kFullDevice, ByteFile::Mode::Write));
    LineWriter fullWriter(full, 16);
    fullWriter.writeLine("G1 X1", true);
    bool ok = fullWriter.flush() && full.close();
    EXPECT_FALSE(ok);
    EXPECT_FALSE(full.error().empty());
}

}  // namespace
}  // namespace vexlo::gcode
