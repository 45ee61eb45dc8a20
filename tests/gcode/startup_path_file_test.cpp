#include "gcode/startup_path_file.h"

#include <gtest/gtest.h>

#include <string>

#include "temp_folder.h"

namespace vexlo::gcode {
namespace {

using namespace std::string_literals;
using Status = StartupPath::Status;
using vexlo::testing::TempFolder;
using vexlo::testing::writeFile;

TEST(StartupPathFile, ReadsPrjPathAndRejectsAnythingElse) {
    struct Case {
        std::string content;
        Status status;
        std::string path;
    };
    const Case cases[] = {
        {R"({"prjPath": "/home/a/job.nc"})", Status::Found, "/home/a/job.nc"},
        {"\xef\xbb\xbf{\"prjPath\": \"C:\\\\jobs\\\\\xe6\xa1\x86.nc\", \"other\": 1}",
         Status::Found, "C:\\jobs\\\xe6\xa1\x86.nc"},
        {R"({"prjPath": ""})", Status::Found, ""},
        {"", Status::Unusable, ""},
        {"prjPath=/a.nc", Status::Unusable, ""},
        {R"({"prjPath": "/a.nc")", Status::Unusable, ""},
        {R"(["prjPath", "/a.nc"])", Status::Unusable, ""},
        {R"({"path": "/a.nc"})", Status::Unusable, ""},
        {R"({"prjPath": 12})", Status::Unusable, ""},
        {R"({"prjPath": null})", Status::Unusable, ""},
        {R"({"prjPath": "/a.nc\u0000.txt"})", Status::Unusable, ""},
        {"{\"prjPath\": \"/a\xff.nc\"}", Status::Unusable, ""},
        {"\0\0\0\0"s, Status::Unusable, ""},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        writeFile(folder / kStartupPathFileName, c.content);
        StartupPath read = readStartupPath(folder / kStartupPathFileName);
        EXPECT_EQ(read.status, c.status) << c.content;
        EXPECT_EQ(read.path, c.path) << c.content;
        if (read.status == Status::Unusable) {
            EXPECT_FALSE(read.reason.empty());
        }
    }

    EXPECT_EQ(readStartupPath(folder / "absent.json").status, Status::Absent);
    EXPECT_EQ(readStartupPath(folder.path()).status, Status::Unusable);
}

}  // namespace
}  // namespace vexlo::gcode
