// vexlo-bounds: prints the bounds line of a G-code file and, with -o, writes the annotated copy;
// with --preview, a picture of the job as SVG.
//
// Exit status: 0 done, 3 the file already has a bounds line in its first ten lines (that line is
// printed, nothing is written), 1 any error (told on standard error).

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/output_sink.h"
#include "app/program_version.h"
#include "gcode/bounds_export.h"
#include "gcode/bounds_scan.h"
#include "gcode/byte_file.h"
#include "gcode/job_drawing.h"

namespace {

namespace fs = std::filesystem;
using vexlo::gcode::ExportResult;
using vexlo::gcode::ScanOutcome;

constexpr int kExitDone = 0;
constexpr int kExitError = 1;
constexpr int kExitHasBounds = 3;
constexpr int kPreviewWidth = 800;
constexpr int kPreviewHeight = 600;

constexpr std::string_view kUsage =
    "usage: vexlo-bounds INPUT [-o OUTPUT] [--preview PICTURE.svg] | --version\n"
    "  Prints the bounds line of the G-code file INPUT; with -o, also writes OUTPUT: the bounds\n"
    "  line followed by every line of INPUT; with --preview, a picture of the job (cutting and\n"
    "  rapid moves, and the bounds rectangle) as SVG.\n"
    "  Exit status: 0 done, 3 INPUT already has a bounds line, 1 error.\n";

void tellError(const std::string& text) {
    std::string line = "vexlo-bounds: " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

int usageError(const std::string& text) {
    tellError(text);
    std::fwrite(kUsage.data(), 1, kUsage.size(), stderr);
    return kExitError;
}

// Writes the text as the whole file; a file not written completely is removed.
bool writeWhole(const fs::path& file, const std::string& text, std::string& error) {
    vexlo::gcode::ByteFile out;
    if (out.open(file, vexlo::gcode::ByteFile::Mode::Write) &&
        out.write(text.data(), text.size()) && out.close())
        return true;
    error = out.error();
    out.close();
    std::error_code ignored;
    if (fs::is_regular_file(fs::symlink_status(file, ignored)))
        fs::remove(file, ignored);
    return false;
}

// A line without its line end.
std::string chomp(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (vexlo::app::printVersionIfAsked(argc, argv, "vexlo-bounds"))
        return 0;
    std::string input, output, preview;
    bool haveInput = false, haveOutput = false, havePreview = false, optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (!optionsEnded && (arg == "-h" || arg == "--help")) {
            vexlo::app::writeStdout(kUsage);
            return kExitDone;
        }
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && arg == "-o") {
            if (haveOutput)
                return usageError("-o given twice");
            if (i + 1 >= argc)
                return usageError("-o needs a file name");
            output = argv[++i];
            haveOutput = true;
        } else if (!optionsEnded && arg == "--preview") {
            if (havePreview)
                return usageError("--preview given twice");
            if (i + 1 >= argc || std::string_view(argv[i + 1]).empty())
                return usageError("--preview needs a file name");
            preview = argv[++i];
            havePreview = true;
        } else if (!optionsEnded && arg.size() > 1 && arg.front() == '-') {
            return usageError("unknown option " + std::string(arg));
        } else {
            if (haveInput)
                return usageError("more than one input file");
            input = std::string(arg);
            haveInput = true;
        }
    }
    if (!haveInput)
        return usageError("no input file");
    if (haveOutput && output.empty())
        return usageError("empty output file name");

    // Arguments come in the system's own encoding, which is what a path made from them expects.
    fs::path inputPath(input);
    // The moves of the job are kept only for a picture that was asked for.
    vexlo::gcode::ScanResult scan = vexlo::gcode::scanBounds(
        inputPath, nullptr, {}, {}, {},
        preview.empty() ? vexlo::gcode::JobPicture::Skipped : vexlo::gcode::JobPicture::Drawn);
    switch (scan.outcome) {
        case ScanOutcome::BoundsBuilt:
            break;
        case ScanOutcome::AlreadyHasBounds:
            vexlo::app::printLine(chomp(scan.foundLine));
            return kExitHasBounds;
        case ScanOutcome::SourceMissing:
            tellError(input + ": no such file");
            return kExitError;
        case ScanOutcome::SourceChanged:
            tellError(input + ": the file changed while it was read; nothing was written");
            return kExitError;
        default:
            tellError(input + ": cannot read: " + scan.error);
            return kExitError;
    }

    if (haveOutput) {
        fs::path outputPath(output);
        ExportResult saved = vexlo::gcode::writeAnnotated(
            scan.boundsLine, &inputPath, outputPath, {},
            vexlo::gcode::BodyFacts{0, &scan.source, scan.lineEndsKept});
        switch (saved.outcome) {
            case ExportResult::Outcome::Saved:
                break;
            case ExportResult::Outcome::OutputIsBody:
                tellError(output + ": is the input file itself; choose another output");
                return kExitError;
            case ExportResult::Outcome::BodyChanged:
                tellError(input + ": the file changed while it was read; " + output +
                          " was not written");
                return kExitError;
            case ExportResult::Outcome::BodyUnreadable:
                tellError(input + ": cannot read: " + saved.error);
                return kExitError;
            case ExportResult::Outcome::OutputFailed:
                tellError(output + ": cannot write: " + saved.error);
                return kExitError;
        }
    }
    if (havePreview) {
        std::string svg = vexlo::gcode::drawingAsSvg(
            vexlo::gcode::layOutJob(scan.path, scan.box, kPreviewWidth, kPreviewHeight));
        std::string error;
        if (!writeWhole(fs::path(preview), svg, error)) {
            tellError(preview + ": cannot write: " + error);
            return kExitError;
        }
    }
    vexlo::app::printLine(chomp(scan.boundsLine));
    return kExitDone;
}
