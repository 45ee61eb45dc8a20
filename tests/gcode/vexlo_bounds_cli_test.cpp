// Runs the built vexlo-bounds program as a user would, in a folder of its own.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gcode/line_writer.h"
#include "support/sim_process.h"
#include "temp_folder.h"

namespace vexlo::gcode {
namespace {

using vexlo::testing::readFile;
using vexlo::testing::TempFolder;
using vexlo::testing::writeFile;
namespace fs = std::filesystem;

const std::string kEnd(kLineEnd);

struct Outcome {
    int status = -1;
    std::string out, err;
};

std::string quoted(const std::string& text) {
    std::string result(1, '\'');
    for (char c : text) {
        if (c == '\'') {
            result.append("'\\''");
        } else {
            result.push_back(c);
        }
    }
    result.push_back('\'');
    return result;
}

Outcome runBounds(const TempFolder& folder, const std::vector<std::string>& arguments) {
    std::string command = "cd " + quoted(folder.path().string()) + " && " +
                          quoted(vexlo::testing::programFolder() + "/vexlo-bounds");
    for (const std::string& argument : arguments) {
        command.push_back(' ');
        command.append(quoted(argument));
    }
    command += " >.out 2>.err";
    int raw = std::system(command.c_str());
    Outcome run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = readFile(folder / ".out");
    run.err = readFile(folder / ".err");
    fs::remove(folder / ".out");
    fs::remove(folder / ".err");
    return run;
}

TEST(VexloBoundsProgram, PrintsAndWritesTheAnnotatedCopy) {
    TempFolder folder;
    writeFile(folder / "job.nc", "G0 X-5 Y0\r\nG2 X5 Y0 I5 J0 ; arc\rG1 X120.5 Y80.25");

    Outcome run = runBounds(folder, {"job.nc"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "; Vexlo Bounds: X-5.0 Y0 to X120.5 Y80.25\n");

    run = runBounds(folder, {"job.nc", "-o", "out.nc"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "; Vexlo Bounds: X-5.0 Y0 to X120.5 Y80.25\n");
    EXPECT_EQ(readFile(folder / "out.nc"), "; Vexlo Bounds: X-5.0 Y0 to X120.5 Y80.25" + kEnd +
                                               "G0 X-5 Y0" + kEnd + "G2 X5 Y0 I5 J0 ; arc" + kEnd +
                                               "G1 X120.5 Y80.25");
    EXPECT_FALSE(fs::exists(folder / "tempfile.gcode"));
}

TEST(VexloBoundsProgram, AlreadyConvertedFileWritesNothing) {
    TempFolder folder;
    writeFile(folder / "done.nc", "; Vexlo Bounds: X0 Y0 to X1.0 Y1.0\nG1 X1 Y1\n");
    Outcome run = runBounds(folder, {"done.nc", "-o", "out.nc"});
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.out, "; Vexlo Bounds: X0 Y0 to X1.0 Y1.0\n");
    EXPECT_FALSE(fs::exists(folder / "out.nc"));
}

TEST(VexloBoundsProgram, ErrorsExitWithOneAndSayWhy) {
    TempFolder folder;
    writeFile(folder / "job.nc", "G1 X1 Y1\n");
    fs::create_directory(folder / "sub");
    std::vector<std::vector<std::string>> cases = {
        {},
        {"missing.nc"},
        {"sub"},
        {"job.nc", "-o"},
        {"job.nc", "--frobnicate"},
        {"job.nc", "other.nc"},
        {"job.nc", "-o", "no-such-folder/out.nc"},
        {"job.nc", "-o", "sub"},
        {"job.nc", "-o", "job.nc"},
    };
    if (vexlo::testing::haveFullDevice())
        cases.push_back({"job.nc", "-o", vexlo::testing::kFullDevice});
    for (const auto& arguments : cases) {
        std::string shown;
        for (const auto& a : arguments)
            shown += a + " ";
        Outcome run = runBounds(folder, arguments);
        EXPECT_EQ(run.status, 1) << shown;
        EXPECT_EQ(run.out, "") << shown;
        EXPECT_NE(run.err.find("vexlo-bounds: "), std::string::npos) << shown << run.err;
    }
    EXPECT_EQ(readFile(folder / "job.nc"), "G1 X1 Y1\n");
    EXPECT_FALSE(fs::exists(folder / "no-such-folder"));
    if (cases.size() > 10) {
        EXPECT_TRUE(vexlo::testing::haveFullDevice());
    }
}

// The picture of the job as SVG: cutting moves, faint rapid moves, arcs as arcs, and the bounds
// rectangle with its corners; a preview that cannot be written is an error, not a success.
TEST(VexloBoundsProgram, WritesThePictureAsSvg) {
    TempFolder folder;
    writeFile(folder / "job.nc", "G0 X-5 Y-5\nG1 X10 Y0\nG2 X20 Y0 I5 J0\n");
    Outcome run = runBounds(folder, {"job.nc", "--preview", "job.svg"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "; Vexlo Bounds: X-5.0 Y-5.0 to X20.0 Y5.0\n");
    const std::string svg = readFile(folder / "job.svg");
    EXPECT_TRUE(svg.starts_with("<?xml")) << svg;
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    EXPECT_NE(svg.find(" A"), std::string::npos) << "the arc is drawn as an arc";
    EXPECT_NE(svg.find("#4d5566"), std::string::npos) << "rapid moves are drawn";
    EXPECT_NE(svg.find(">X-5.0 Y-5.0</text>"), std::string::npos) << svg;
    EXPECT_NE(svg.find(">X20.0 Y5.0</text>"), std::string::npos) << svg;
    EXPECT_TRUE(svg.ends_with("</svg>\n"));

    run = runBounds(folder, {"job.nc", "--preview", "no-such-folder/job.svg"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("no-such-folder/job.svg: cannot write"), std::string::npos) << run.err;
    run = runBounds(folder, {"job.nc", "--preview"});
    EXPECT_EQ(run.status, 1);
}

}  // namespace
}  // namespace vexlo::gcode
