#include "gcode/bounds_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <random>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "gcode/bounds_export.h"
#include "gcode/line_writer.h"
#include "gcode/number_format.h"
#include "temp_folder.h"

namespace vexlo::gcode {
namespace {

using namespace std::string_literals;
using vexlo::testing::readFile;
using vexlo::testing::TempFolder;
using vexlo::testing::writeFile;
namespace fs = std::filesystem;

const std::string kEnd(kLineEnd);

bool sameNumber(float a, float b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

bool samePath(const JobPath& a, const JobPath& b) {
    return std::equal(a.moves().begin(), a.moves().end(), b.moves().begin(), b.moves().end(),
                      [](const PathMove& m, const PathMove& n) {
                          return m.kind == n.kind && sameNumber(m.x, n.x) && sameNumber(m.y, n.y) &&
                                 sameNumber(m.i, n.i) && sameNumber(m.j, n.j) &&
                                 sameNumber(m.r, n.r);
                      });
}

class BoundsScan : public ::testing::Test {
  protected:
    ScanResult scan(const std::string& gcode) {
        writeFile(source_, gcode);
        return scanBounds(source_, &copy_);
    }
    // The bounds line of a snippet, without its line end.
    std::string boundsOf(const std::string& gcode) {
        ScanResult result = scan(gcode);
        EXPECT_EQ(result.outcome, ScanOutcome::BoundsBuilt) << gcode;
        std::string line = result.boundsLine;
        EXPECT_TRUE(line.ends_with(kEnd)) << line;
        return line.substr(0, line.size() - kEnd.size());
    }

    TempFolder folder_;
    fs::path source_ = folder_ / "job.nc";
    fs::path copy_ = folder_ / kWorkingCopyName;
};

TEST_F(BoundsScan, BoundsOfSnippets) {
    struct Case {
        const char* what;
        std::string gcode;
        std::string bounds;  // after "; Vexlo Bounds: "
    };
    const std::vector<Case> cases = {
        {"empty file", "", "X0 Y0 to X0 Y0"},
        {"no blanks", "G1X10Y20\n", "X0 Y0 to X10.0 Y20.0"},
        {"negative and feed", "G0 X-5 Y3.5 F3000\n", "X-5.0 Y0 to X0 Y3.5"},
        {"Y only", "G1 Y7\n", "X0 Y0 to X0 Y7.0"},
        {"never below zero", "G0 X5 Y5\nG1 X50 Y60 S1000\n", "X0 Y0 to X50.0 Y60.0"},
        {"no Y at all", "G1 X-1\nG1 X2\n", "X-1.0 Y0 to X2.0 Y0"},
        {"job example", "G0 X-5 Y0\nG1 X120.5 Y80.25\nG1 X3 Y4\n", "X-5.0 Y0 to X120.5 Y80.25"},
        {"lower case, CR LF", "g1 x1.5 y-2\r\n", "X0 Y-2.0 to X1.5 Y0"},
        {"tab after the letter", "G1 X\t-3\n", "X-3.0 Y0 to X0 Y0"},
        {"exponent", "G1 X1e3\n", "X0 Y0 to X1000.0 Y0"},
        {"line number and checksum", "N10 G1 X5 Y6*57\n", "X0 Y0 to X5.0 Y6.0"},
        // A move followed by a comment is a move; a comment alone is nothing.
        {"move with comment", "G1 X10 Y20 ; travel\n", "X0 Y0 to X10.0 Y20.0"},
        {"comment only", "; X99 Y-99\n(X-7 Y7)\n", "X0 Y0 to X0 Y0"},
        {"x inside a comment", "(pass x 5) (x5 ) G1 X7 Y1\n", "X0 Y0 to X7.0 Y1.0"},
        {"unclosed comment", "G1 X2 (note Y10\n", "X0 Y0 to X2.0 Y0"},
        {"letters glued", "G1 X10Z5\n", "X0 Y0 to X10.0 Y0"},
        {"blank between letter and number", "G1 X 10 Y -4\n", "X0 Y-4.0 to X10.0 Y0"},
        {"grbl commands", "$X\n$H\n$$\n", "X0 Y0 to X0 Y0"},
        {"x inside a word", "M117 Next\nG1 X3 Y4\n", "X0 Y0 to X3.0 Y4.0"},
        {"first word counts", "G1 X4 X9\n", "X0 Y0 to X4.0 Y0"},
        // Arcs bulge beyond their ends.
        {"G2 half circle over the top", "G0 X0 Y0\nG2 X10 Y0 I5 J0\n", "X0 Y0 to X10.0 Y5.0"},
        {"G3 half circle below", "G0 X0 Y0\nG3 X10 Y0 I5 J0\n", "X0 Y-5.0 to X10.0 Y0"},
        {"G2 with radius", "G0 X0 Y0\nG2 X6 Y0 R5\n", "X0 Y0 to X6.0 Y1.0"},
        {"G2 with negative radius", "G0 X0 Y0\nG2 X6 Y0 R-5\n", "X-2.0 Y0 to X8.0 Y9.0"},
        {"modal G2", "G0 X0 Y0\nG02 X10 Y0 I5\nX0 Y0 I-5\n", "X0 Y-5.0 to X10.0 Y5.0"},
        {"modal G1 ends the arcs", "G0 X0 Y0\nG2 X10 Y0 I5\nG1 X20\nX30 Y0 I5\n",
         "X0 Y0 to X30.0 Y5.0"},
        {"full circle", "G0 X10 Y0\nG2 X10 Y0 I-10 J0\n", "X-10.0 Y-10.0 to X10.0 Y10.0"},
        {"quarter arc, one word", "G0 X0 Y-5\nG3 X5 I0 J5 F500\n", "X0 Y-5.0 to X5.0 Y0"},
        {"arc from the last position", "G0 X20 Y20\nG1 X10\nG3 Y30 J5\n", "X0 Y0 to X20.0 Y30.0"},
        {"arc in the ZX plane", "G18\nG0 X0 Z0\nG2 X0 Z10 I0 K5\n", "X0 Y0 to X5.0 Y0"},
        {"axis words of G92 are no arc", "G0 X0 Y0\nG2 X10 Y0 I5\nG92 X0 Y0 I5\n",
         "X0 Y0 to X10.0 Y5.0"},
        {"circle within the bounds so far", "G0 X-20 Y-20\nG0 X20 Y20\nG0 X0 Y0\nG2 X0 Y0 I5\n",
         "X-20.0 Y-20.0 to X20.0 Y20.0"},
        {"circle past one side of the bounds so far",
         "G0 X-20 Y-20\nG0 X20 Y20\nG0 X0 Y0\nG2 X0 Y0 I12\n", "X-20.0 Y-20.0 to X24.0 Y20.0"},
        // G91 moves go from where the head is, until G90; arc centres are relative either way.
        {"relative moves", "G0 X-5 Y-5\nG91\nG1 X10 Y10\nG1 X10 Y0\nG90\nG1 X0 Y5\n",
         "X-5.0 Y-5.0 to X15.0 Y5.0"},
        {"G91 on the line it moves", "G0 X2 Y2\nG91 G1 X-4 Y1\nX-1\n", "X-3.0 Y0 to X2.0 Y3.0"},
        {"relative arc", "G0 X10 Y0\nG91\nG2 X10 Y0 I5 J0\n", "X0 Y0 to X20.0 Y5.0"},
        {"ZX circle past the X bounds so far",
         "G18\nG0 X-20 Y-20\nG0 X20 Y20\nG0 X0 Z0\nG2 X0 Z0 I12\n", "X-20.0 Y-20.0 to X24.0 Y20.0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(boundsOf(c.gcode), "; Vexlo Bounds: " + c.bounds) << c.what;
    }
}

TEST_F(BoundsScan, DisplayFormHasDoubledBlanks) {
    ScanResult result = scan("G0 X-5 Y0\nG1 X120.5 Y80.25\n");
    EXPECT_EQ(result.displayText, "; Vexlo Bounds: X-5.0  Y0  to  X120.5  Y80.25");
}

TEST_F(BoundsScan, BoundsLineInTheFirstTenLines) {
    writeFile(copy_, "left over from an earlier scan");
    ScanResult result = scan("G0 X1\nG0 X2\n; VEXLO BoUnDs: X0 Y0 to X1 Y1\r\nG1 X5\n");
    EXPECT_EQ(result.outcome, ScanOutcome::AlreadyHasBounds);
    EXPECT_EQ(result.foundLine, "; VEXLO BoUnDs: X0 Y0 to X1 Y1\n");
    EXPECT_EQ(readFile(copy_), "");

    // Fewer than ten lines are searched entirely; the last may lack its line end.
    result = scan("G0 X1\n; bounds");
    EXPECT_EQ(result.outcome, ScanOutcome::AlreadyHasBounds);
    EXPECT_EQ(result.foundLine, "; bounds");

    // The eleventh line is not looked at.
    std::string gcode;
    for (int i = 0; i < 10; ++i)
        gcode += "G1 X1\n";
    result = scan(gcode + "; bounds\n");
    EXPECT_EQ(result.outcome, ScanOutcome::BoundsBuilt);
    EXPECT_EQ(result.lineCount, 11u);
}

TEST_F(BoundsScan, WorkingCopyAndExportKeepEveryByte) {
    // Mixed line ends, a NUL, bytes valid in no encoding, a last line without its end.
    const std::string body = "G1 X1 Y2\r\n(\xe8\xbd\xac\xff\xfe)\rG1 X3\0 Y4\n\x80\x81 done"s;
    ScanResult result = scan(body);
    ASSERT_EQ(result.outcome, ScanOutcome::BoundsBuilt);
    EXPECT_EQ(result.boundsLine, "; Vexlo Bounds: X0 Y0 to X3.0 Y4.0" + kEnd);
    const std::string copied = "G1 X1 Y2" + kEnd + "(\xe8\xbd\xac\xff\xfe)" + kEnd + "G1 X3\0 Y4"s +
                               kEnd + "\x80\x81 done";
    EXPECT_EQ(readFile(copy_), copied);

    fs::path output = folder_ / "out.nc";
    ExportResult saved = exportWithBounds(result.boundsLine, source_, copy_, output);
    ASSERT_TRUE(saved.ok()) << saved.error;
    EXPECT_EQ(readFile(output), result.boundsLine + copied);
}

TEST_F(BoundsScan, ProgressOfThirtyThousandLines) {
    std::string gcode;
    for (int i = 0; i < 30000; ++i)
        gcode += "G1 X" + std::to_string(i % 100) + " Y1\n";
    writeFile(source_, gcode);
    std::vector<std::string> labels;
    ScanResult result = scanBounds(source_, &copy_, [&](std::uint64_t line, std::uint64_t count) {
        labels.push_back(progressLabel("转换", line, count));
    });
    EXPECT_EQ(result.outcome, ScanOutcome::BoundsBuilt);
    EXPECT_EQ(labels, (std::vector<std::string>{"转换0%...", "转换33%...", "转换66%..."}));
}

// The progress steps are the same whoever counts the lines (the copier, or the scan itself
// when no working copy is made) and however the file is cut in pieces.
TEST_F(BoundsScan, SameProgressStepsWithAndWithoutCopyOrPieces) {
    std::string gcode;
    for (int i = 0; i < 25000; ++i)
        gcode += "G1 X" + std::to_string(i % 7) + "\n";
    writeFile(source_, gcode);
    using Steps = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
    auto steps = [&](const fs::path* copy, ScanSplit split) {
        Steps seen;
        ScanResult result = scanBounds(
            source_, copy,
            [&](std::uint64_t line, std::uint64_t count) { seen.emplace_back(line, count); }, {},
            split);
        EXPECT_EQ(result.outcome, ScanOutcome::BoundsBuilt);
        return seen;
    };
    const Steps expected = {{0, 25000}, {10000, 25000}, {20000, 25000}};
    const ScanSplit whole{UINT64_MAX}, pieces{0, 4096};
    EXPECT_EQ(steps(&copy_, whole), expected);
    EXPECT_EQ(steps(&copy_, pieces), expected);
    EXPECT_EQ(steps(nullptr, whole), expected);
    EXPECT_EQ(steps(nullptr, pieces), expected);
}

// A large file's pieces are tracked on several threads, each but the first from an unknown
// state; their result must be the one of following every line in order, whatever the modal
// state at the cuts.
TEST_F(BoundsScan, PiecesGiveTheResultOfOneReading) {
    std::mt19937 random(7);
    auto number = [&] {
        int whole = static_cast<int>(random() % 41) - 20;
        return random() % 3 == 0 ? std::to_string(whole) + ".5" : std::to_string(whole);
    };
    auto pick = [&]() -> std::string {
        switch (random() % 16) {
            case 0:
                return "G0 X" + number() + " Y" + number();
            case 1:
                return "G1 X" + number();
            case 2:
                return "Y" + number();
            case 3:
                return "G2 X" + number() + " Y" + number() + " I" + number() + " J" + number();
            case 4:
                return "G3 X" + number() + " Y" + number() + " R" + number();
            case 5:
                return "X" + number() + " Y" + number() + " I" + number() + " J" + number();
            case 6:
                return random() % 2 ? "G17" : "G18";
            case 7:
                return "G19 G3 Y" + number() + " Z" + number() + " J" + number() + " K" + number();
            case 8:
                return "G18 G2 X" + number() + " Z" + number() + " I" + number() + " K" + number();
            case 9:
                return "Z" + number() + " X" + number() + " K" + number() + " I" + number();
            case 10:
                return "; X99 comment";
            case 11:
                return "(x-99) G1 X" + number() + " Y" + number() + " ; move";
            case 12:
                return "G92 X0 Y0 I" + number();
            case 13:
                return "G1 X" + number() + " Y" + number() + " F3000 S500";
            case 14:
                return random() % 2 ? "G91" : "G90 M3 S1000";
            default:
                return "G3 X" + number() + " I" + number();
        }
    };
    for (int file = 0; file < 400; ++file) {
        std::string gcode;
        int lines = 30 + static_cast<int>(random() % 200);
        for (int i = 0; i < lines; ++i)
            gcode += pick() + (random() % 5 == 0 ? "\r\n" : "\n");
        writeFile(source_, gcode);
        ScanResult whole = scanBounds(source_, &copy_, {}, {}, {UINT64_MAX});
        std::string wholeCopy = readFile(copy_);
        ASSERT_EQ(whole.outcome, ScanOutcome::BoundsBuilt);
        // Pieces of a line or two, and of many lines.
        for (std::uint64_t pieceSize : {16, 400}) {
            ScanResult pieces = scanBounds(source_, &copy_, {}, {}, {0, pieceSize});
            ASSERT_EQ(pieces.outcome, ScanOutcome::BoundsBuilt);
            ASSERT_EQ(pieces.boundsLine, whole.boundsLine) << pieceSize << "\n" << gcode;
            ASSERT_EQ(pieces.lineCount, whole.lineCount);
            ASSERT_TRUE(samePath(pieces.path, whole.path)) << pieceSize << "\n" << gcode;
            ASSERT_EQ(readFile(copy_), wholeCopy);
        }
        // A scan nobody draws finds the same bounds and keeps no moves.
        ScanResult undrawn = scanBounds(source_, nullptr, {}, {}, {0, 400}, JobPicture::Skipped);
        ASSERT_EQ(undrawn.boundsLine, whole.boundsLine) << gcode;
        ASSERT_TRUE(undrawn.path.moves().empty());
    }

    // Progress of the pieces comes in order.
    std::string gcode;
    for (int i = 0; i < 45000; ++i)
        gcode += pick() + "\n";
    writeFile(source_, gcode);
    std::vector<std::uint64_t> wholeProgress, piecesProgress;
    ScanResult whole = scanBounds(
        source_, &copy_, [&](std::uint64_t line, std::uint64_t) { wholeProgress.push_back(line); },
        {}, {UINT64_MAX});
    ScanResult pieces = scanBounds(
        source_, &copy_, [&](std::uint64_t line, std::uint64_t) { piecesProgress.push_back(line); },
        {}, {0, 8192});
    EXPECT_EQ(pieces.boundsLine, whole.boundsLine);
    EXPECT_EQ(wholeProgress, (std::vector<std::uint64_t>{0, 10000, 20000, 30000, 40000}));
    EXPECT_EQ(piecesProgress, wholeProgress);
}

// The path kept for the picture: every move in the XY plane with its kind, the ends of relative
// moves made absolute, arcs with their centres; a long job's path is reduced to the budget and
// still ends where the job does.
TEST_F(BoundsScan, PathOfTheJob) {
    ScanResult result = scan("G0 X-5 Y-5\nG91 G1 X10 Y10\nG90 G2 X15 Y-5 I5 J-5\nZ3\nX1 R2\n");
    ASSERT_EQ(result.outcome, ScanOutcome::BoundsBuilt);
    const std::vector<PathMove>& moves = result.path.moves();
    ASSERT_EQ(moves.size(), 4u);
    EXPECT_EQ(moves[0].kind, MoveKind::Rapid);
    EXPECT_EQ(moves[1].kind, MoveKind::Cut);
    EXPECT_EQ(moves[1].x, 5.0f);
    EXPECT_EQ(moves[1].y, 5.0f);
    EXPECT_EQ(moves[2].kind, MoveKind::ClockwiseArc);
    EXPECT_EQ(moves[2].i, 5.0f);
    EXPECT_EQ(moves[2].j, -5.0f);
    EXPECT_EQ(moves[3].kind, MoveKind::ClockwiseArc);  // modal G2, by radius
    EXPECT_EQ(moves[3].r, 2.0f);
    EXPECT_EQ(moves[3].y, -5.0f);

    JobPath reduced(100);
    for (int i = 0; i < 100000; ++i) {
        PathMove move;
        move.x = static_cast<float>(i % 360);
        move.y = static_cast<float>(i / 360);
        move.kind = i % 3 == 0 ? MoveKind::Rapid : MoveKind::ClockwiseArc;
        move.r = 1.0f;
        reduced.add(move);
    }
    EXPECT_LE(reduced.moves().size(), 100u);
    EXPECT_EQ(reduced.moves().back().x, 99999 % 360);
    EXPECT_EQ(reduced.moves().back().y, 99999 / 360);
}

TEST_F(BoundsScan, LongLinesAndBinaryData) {
    // A 3 MB line of every byte but the line ends spans several reading chunks.
    std::string binary;
    for (std::uint32_t i = 0; i < 3u << 20; ++i) {
        char c = static_cast<char>(i * 7919u % 256u);
        binary.push_back(c == '\n' || c == '\r' ? 'x' : c);
    }
    ScanResult result = scan("G1 X-1\n" + binary + "\nG1 Y2\n");
    ASSERT_EQ(result.outcome, ScanOutcome::BoundsBuilt);
    EXPECT_TRUE(result.boundsLine.starts_with("; Vexlo Bounds: X-"));
    EXPECT_EQ(readFile(copy_), "G1 X-1" + kEnd + binary + kEnd + "G1 Y2" + kEnd);
}

TEST_F(BoundsScan, Failures) {
    // Missing source: the working copy has been emptied all the same.
    writeFile(copy_, "old");
    EXPECT_EQ(scanBounds(folder_ / "gone.nc", &copy_).outcome, ScanOutcome::SourceMissing);
    EXPECT_EQ(readFile(copy_), "");

    EXPECT_EQ(scanBounds(folder_.path(), &copy_).outcome, ScanOutcome::SourceUnreadable);

    writeFile(source_, "G1 X1\n");
    fs::path nowhere = folder_ / "no-such-folder" / kWorkingCopyName;
    ScanResult result = scanBounds(source_, &nowhere);
    EXPECT_EQ(result.outcome, ScanOutcome::WorkingCopyFailed);
    EXPECT_FALSE(result.error.empty());

    if (vexlo::testing::haveFullDevice()) {
        fs::path full = vexlo::testing::kFullDevice;
        EXPECT_EQ(scanBounds(source_, &full).outcome, ScanOutcome::WorkingCopyFailed);
        EXPECT_TRUE(vexlo::testing::haveFullDevice());
    }

    // Choosing the working copy itself as the source must not destroy it.
    writeFile(copy_, "G1 X1\n");
    EXPECT_EQ(scanBounds(copy_, &copy_).outcome, ScanOutcome::SourceIsWorkingCopy);
    EXPECT_EQ(readFile(copy_), "G1 X1\n");

    // A stopped scan leaves the working copy empty, not half written or as it was.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(scanBounds(source_, &copy_, {}, stop.get_token()).outcome, ScanOutcome::Stopped);
    EXPECT_EQ(readFile(copy_), "");

    // Stopped midway (as when the window closes): the helper threads stop with it.
    std::string many, copied;
    for (int i = 0; i < 60000; ++i) {
        many += "G1 X" + std::to_string(i) + " Y1\n";
        copied += "G1 X" + std::to_string(i) + " Y1" + kEnd;
    }
    writeFile(source_, many);
    std::stop_source midway;
    auto stopAtSecondReport = [&](std::uint64_t line, std::uint64_t) {
        if (line == 10000)
            midway.request_stop();
    };
    writeFile(copy_, "old");
    EXPECT_EQ(
        scanBounds(source_, &copy_, stopAtSecondReport, midway.get_token(), {0, 4096}).outcome,
        ScanOutcome::Stopped);
    EXPECT_EQ(readFile(copy_), "");
}

// A source that changes while it is scanned (cut short, grown, or rewritten in place to the same
// size) ends the scan as changed with an empty working copy, whether its line ends are the ones
// the copy keeps or the ones it converts, and whether it is read whole or in pieces. The same
// changes made between the scan and the annotated copy of the command line leave no output.
TEST_F(BoundsScan, SourceChangedWhileScannedOrCopied) {
    struct Change {
        const char* what;
        std::function<void(const fs::path&)> make;
    };
    const std::vector<Change> changes = {
        {"cut short", [](const fs::path& file) { fs::resize_file(file, 100); }},
        {"grown",
         [](const fs::path& file) {
             std::ofstream(file, std::ios::binary | std::ios::app) << "G1 X999 Y999\n";
         }},
        {"rewritten",
         [](const fs::path& file) {
             std::string bytes = readFile(file);
             for (char& c : bytes)
                 c = c == '1' ? '2' : c;
             std::fstream(file, std::ios::binary | std::ios::in | std::ios::out)
                 .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
         }},
    };
    for (std::string sourceEnd : {"\n", "\r\n"}) {
        std::string many;
        for (int i = 0; i < 60000; ++i)
            many += "G1 X" + std::to_string(i) + " Y1" + sourceEnd;
        for (const Change& change : changes) {
            for (ScanSplit split : {ScanSplit{UINT64_MAX}, ScanSplit{0, 4096}}) {
                const std::string what = std::string(change.what) + ", source line end " +
                                         std::to_string(sourceEnd.size()) + ", " +
                                         (split.pieceSize == 4096 ? "pieces" : "whole");
                writeFile(source_, many);
                writeFile(copy_, "old");
                bool changed = false;
                auto changeOnce = [&](std::uint64_t, std::uint64_t) {
                    if (!std::exchange(changed, true))
                        change.make(source_);
                };
                ScanResult result = scanBounds(source_, &copy_, changeOnce, {}, split);
                EXPECT_TRUE(changed) << what;
                EXPECT_EQ(result.outcome, ScanOutcome::SourceChanged) << what;
                EXPECT_FALSE(result.error.empty()) << what;
                EXPECT_EQ(fs::file_size(copy_), 0u) << what;
            }

            // Scanned as it was, changed before the command line's annotated copy is made.
            writeFile(source_, many);
            ScanResult scanned = scanBounds(source_, nullptr);
            ASSERT_EQ(scanned.outcome, ScanOutcome::BoundsBuilt);
            change.make(source_);
            const fs::path output = folder_ / "annotated.nc";
            ExportResult saved =
                writeAnnotated(scanned.boundsLine, &source_, output, {},
                               BodyFacts{0, &scanned.source, scanned.lineEndsKept});
            EXPECT_EQ(saved.outcome, ExportResult::Outcome::BodyChanged) << change.what;
            EXPECT_FALSE(fs::exists(output)) << change.what;
        }
    }
}

// Unchanged, the same source gives the annotated copy whole, line ends converted or kept, on the
// path that copies inside the system as on the one that writes what it read.
TEST_F(BoundsScan, AnnotatedCopyOfAnUnchangedSource) {
    for (std::string sourceEnd : {"\n", "\r\n", "\r"}) {
        std::string many, copied;
        for (int i = 0; i < 3000; ++i) {
            many += "G1 X" + std::to_string(i) + " Y1" + sourceEnd;
            copied += "G1 X" + std::to_string(i) + " Y1" + kEnd;
        }
        writeFile(source_, many + "G0 X0");
        ScanResult scanned = scanBounds(source_, &copy_, {}, {}, {0, 4096});
        ASSERT_EQ(scanned.outcome, ScanOutcome::BoundsBuilt);
        EXPECT_TRUE(readFile(copy_) == copied + "G0 X0") << sourceEnd.size();
        const fs::path output = folder_ / "annotated.nc";
        ExportResult saved = writeAnnotated(scanned.boundsLine, &source_, output, {},
                                            BodyFacts{0, &scanned.source, scanned.lineEndsKept});
        ASSERT_TRUE(saved.ok()) << saved.error;
        EXPECT_TRUE(readFile(output) == scanned.boundsLine + copied + "G0 X0") << sourceEnd.size();
    }
}

TEST_F(BoundsScan, ExportCases) {
    ScanResult result = scan("G1 X1 Y1\nG1 X2 Y2\n");
    ASSERT_EQ(result.outcome, ScanOutcome::BoundsBuilt);
    fs::path output = folder_ / "out.nc";

    // The output cannot be made, or the disk is full: no success, no partial file left.
    ExportResult saved =
        exportWithBounds(result.boundsLine, source_, copy_, folder_ / "no-such-folder" / "out.nc");
    EXPECT_EQ(saved.outcome, ExportResult::Outcome::OutputFailed);
    EXPECT_FALSE(saved.error.empty());
    if (vexlo::testing::haveFullDevice()) {
        saved = exportWithBounds(result.boundsLine, source_, copy_, vexlo::testing::kFullDevice);
        EXPECT_EQ(saved.outcome, ExportResult::Outcome::OutputFailed);
        EXPECT_TRUE(vexlo::testing::haveFullDevice()) << "a failed export removed the device";
    }

    // Saving over the working copy would lose it.
    saved = exportWithBounds(result.boundsLine, source_, copy_, copy_);
    EXPECT_EQ(saved.outcome, ExportResult::Outcome::OutputIsBody);
    EXPECT_EQ(readFile(copy_), "G1 X1 Y1" + kEnd + "G1 X2 Y2" + kEnd);

    // Once the source is gone, the output holds the bounds line alone.
    fs::remove(source_);
    saved = exportWithBounds(result.boundsLine, source_, copy_, output);
    ASSERT_TRUE(saved.ok()) << saved.error;
    EXPECT_EQ(readFile(output), "; Vexlo Bounds: X0 Y0 to X2.0 Y2.0" + kEnd);
}

}  // namespace
}  // namespace vexlo::gcode
