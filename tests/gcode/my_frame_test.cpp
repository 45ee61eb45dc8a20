#include "gcode/my_frame.h"

#include <gtest/gtest.h>
#include <wx/app.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/translate.h"
#include "gcode/line_writer.h"
#include "gui_test_env.h"
#include "temp_folder.h"

namespace vexlo::gcode {
namespace {

using vexlo::testing::FileDialogScript;
using vexlo::testing::MessageBoxRecorder;
using vexlo::testing::press;
using vexlo::testing::pumpFor;
using vexlo::testing::pumpUntil;
using vexlo::testing::readFile;
using vexlo::testing::TempAppFolders;
using vexlo::testing::writeFile;
namespace fs = std::filesystem;

const std::string kEnd(kLineEnd);

std::string label(wxWindow* control) {
    if (auto* text = dynamic_cast<wxTextCtrl*>(control))
        return text->GetValue().utf8_string();
    return control->GetLabel().utf8_string();
}

class MyFrameTest : public ::testing::Test {
  protected:
    void TearDown() override {
        for (wxWindow* window : wxTopLevelWindows)
            window->Destroy();
        pumpFor(std::chrono::milliseconds(20));
    }
    // Presses convert and waits for the scan's final report.
    static void convert(MyFrame* frame) {
        press(frame->button_change);
        ASSERT_TRUE(pumpUntil([&] { return !frame->scanning(); }, std::chrono::seconds(60)));
    }
};

TEST_F(MyFrameTest, ConvertsAndExportsAFile) {
    TempAppFolders folders("en");
    const fs::path job = folders.work() / "job.nc";
    const fs::path output = folders.work() / "framed.nc";
    writeFile(job, "G0 X-5 Y0\r\nG2 X5 Y0 I5 J0 ; arc\nG1 X120.5 Y80.25");
    FileDialogScript dialogs({job.string(), output.string()});
    MessageBoxRecorder messages;

    auto* frame = new MyFrame();
    frame->Show();
    EXPECT_EQ(frame->GetName(), "MyFrame");
    EXPECT_EQ(label(frame->prjPath), "Choose file");
    EXPECT_TRUE(frame->button_change->IsShown());
    EXPECT_FALSE(frame->button_export->IsShown());

    press(frame->button_selfile);
    EXPECT_EQ(label(frame->prjPath), job.string());
    EXPECT_EQ(label(frame->boundstext), "File selected, please convert first...");

    convert(frame);
    EXPECT_EQ(label(frame->boundstext), "; Vexlo Bounds: X-5.0  Y0  to  X120.5  Y80.25");
    EXPECT_EQ(label(frame->changetext), "Converted 100%");
    EXPECT_FALSE(frame->button_change->IsShown());
    EXPECT_TRUE(frame->button_export->IsShown());
    EXPECT_TRUE(frame->button_export->IsEnabled());
    EXPECT_TRUE(frame->button_selfile->IsEnabled());
    const std::string body =
        "G0 X-5 Y0" + kEnd + "G2 X5 Y0 I5 J0 ; arc" + kEnd + "G1 X120.5 Y80.25";
    // The working copy is in the temporary folder, and the picture of the job beside the controls,
    // in the room the window kept for it: the window's size does not change.
    const fs::path working = frame->workingCopyPath();
    EXPECT_EQ(working.parent_path(), fs::temp_directory_path());
    EXPECT_EQ(readFile(working), body);
    EXPECT_TRUE(frame->picture->IsShown());
    EXPECT_EQ(frame->GetSize(), wxSize(1035, 380));
    EXPECT_GE(frame->picture->GetPosition().x, 615);

    press(frame->button_export);
    EXPECT_EQ(readFile(output), "; Vexlo Bounds: X-5.0 Y0 to X120.5 Y80.25" + kEnd + body);
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_EQ(messages.messages()[0].text, "Saved successfully! \n" + output.string());
    EXPECT_EQ(messages.messages()[0].caption, "Vexlo NC Tool");
    EXPECT_EQ(label(frame->boundstext), "Saved successfully! " + output.string());
    EXPECT_EQ(label(frame->changetext), "Saved 100%");
    EXPECT_TRUE(frame->button_export->IsEnabled());
    EXPECT_TRUE(frame->button_selfile->IsEnabled());

    ASSERT_EQ(dialogs.asked().size(), 2u);
    EXPECT_FALSE(dialogs.asked()[0].save);
    EXPECT_EQ(dialogs.asked()[0].message, "Choose file");
    EXPECT_EQ(dialogs.asked()[0].wildcard, "G-code files (*.nc;*.gc;*.gcode)|*.nc;*.gc;*.gcode");
    EXPECT_TRUE(dialogs.asked()[1].save);
    EXPECT_EQ(dialogs.asked()[1].message, "Save as:");
    // Beside the input, named after it, asking before it replaces a file.
    EXPECT_EQ(dialogs.asked()[1].defaultFile, "job_bounds.nc");
    EXPECT_EQ(dialogs.asked()[1].defaultDir, folders.work().string());
    EXPECT_TRUE(dialogs.asked()[1].askBeforeReplacing);

    // A new file: the working copy of the old one goes, and so does the picture.
    FileDialogScript again({(folders.work() / "other.gcode").string()});
    writeFile(folders.work() / "other.gcode", "G1 X1\n");
    press(frame->button_selfile);
    EXPECT_EQ(again.asked()[0].defaultDir, folders.work().string());
    EXPECT_FALSE(fs::exists(working));
    EXPECT_FALSE(frame->picture->IsShown());
    EXPECT_EQ(frame->GetSize(), wxSize(1035, 380));
    convert(frame);
    EXPECT_TRUE(fs::exists(working));
    frame->Close();
    pumpFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(fs::exists(working)) << "the working copy outlived its window";
}

// The picture: the bounds rectangle lies where the bounds say, its corners in its colour; a job
// of rapid moves alone still draws them, faint.
TEST_F(MyFrameTest, PictureOfTheJob) {
    TempAppFolders folders("en");
    auto* frame = new MyFrame();
    frame->Show();
    auto colourNear = [](const wxImage& image, PicturePoint point, const char* wanted) {
        const wxColour colour(wanted);
        const int cx = static_cast<int>(std::lround(point.x));
        const int cy = static_cast<int>(std::lround(point.y));
        for (int y = cy - 1; y <= cy + 1; ++y) {
            for (int x = cx - 1; x <= cx + 1; ++x) {
                if (x < 0 || y < 0 || x >= image.GetWidth() || y >= image.GetHeight())
                    continue;
                if (std::abs(image.GetRed(x, y) - colour.Red()) < 40 &&
                    std::abs(image.GetGreen(x, y) - colour.Green()) < 40 &&
                    std::abs(image.GetBlue(x, y) - colour.Blue()) < 40)
                    return true;
            }
        }
        return false;
    };

    // A line drawn smooth spreads over its neighbours: some pixel is far brighter than the
    // background.
    auto brightNear = [](const wxImage& image, PicturePoint point) {
        const int cx = static_cast<int>(std::lround(point.x));
        const int cy = static_cast<int>(std::lround(point.y));
        for (int y = cy - 2; y <= cy + 2; ++y) {
            for (int x = cx - 2; x <= cx + 2; ++x) {
                if (x >= 0 && y >= 0 && x < image.GetWidth() && y < image.GetHeight() &&
                    image.GetRed(x, y) + image.GetGreen(x, y) + image.GetBlue(x, y) > 300)
                    return true;
            }
        }
        return false;
    };

    struct Case {
        const char* what;
        std::string gcode;
        double minX, minY, maxX, maxY;
        bool rapidOnly;
    };
    const std::vector<Case> cases = {
        {"cuts, arcs and travel",
         "G0 X-5 Y-5\nG91\nG1 X10 Y10\nG1 X10 Y0\nG90\nG2 X15 Y-5 I0 J-5\n", -5, -5, 20, 5, false},
        {"rapid moves alone", "G0 X10 Y10\nG0 X40 Y10\nG0 X40 Y30\n", 0, 0, 40, 30, true},
    };
    for (const Case& c : cases) {
        writeFile(folders.work() / "job.nc", c.gcode);
        frame->prjPath->SetValue((folders.work() / "job.nc").string());
        convert(frame);
        ASSERT_TRUE(frame->picture->IsShown()) << c.what;
        const JobDrawing drawing = frame->picture->layout();
        const wxImage image = frame->picture->picture().ConvertToImage();
        for (auto [x, y] : {std::pair{c.minX, c.minY}, std::pair{c.minX, c.maxY},
                            std::pair{c.maxX, c.minY}, std::pair{c.maxX, c.maxY}}) {
            const PicturePoint corner = drawing.toPicture(x, y);
            EXPECT_GE(corner.x, 0);
            EXPECT_LE(corner.x, image.GetWidth());
            EXPECT_TRUE(colourNear(image, corner, DrawingColours::kBounds))
                << c.what << ": no rectangle at X" << x << " Y" << y;
        }
        // Inside the rectangle, off every move, is the background.
        const PicturePoint inside = drawing.toPicture(c.maxX - 1, c.minY + 1);
        EXPECT_TRUE(colourNear(image, inside, DrawingColours::kBackground)) << c.what;
        if (c.rapidOnly) {
            // Halfway along the travel from X10 Y10 to X40 Y10: drawn, faint.
            EXPECT_TRUE(colourNear(image, drawing.toPicture(25, 10), DrawingColours::kRapid))
                << c.what;
        } else {
            // The relative cut from X-5 Y-5 to X5 Y5, through X0 Y0.
            EXPECT_TRUE(colourNear(image, drawing.toPicture(0, 0), DrawingColours::kCut)) << c.what;
            // The clockwise arc around X15 Y0 from X15 Y5 to X15 Y-5 bulges to the right, drawn
            // smooth: bright pixels at 45 degrees, none at its centre, where its chord would be.
            EXPECT_TRUE(brightNear(image, drawing.toPicture(15 + 3.5355, 3.5355))) << c.what;
            EXPECT_TRUE(brightNear(image, drawing.toPicture(15 + 3.5355, -3.5355))) << c.what;
            EXPECT_FALSE(brightNear(image, drawing.toPicture(15, 0))) << c.what;
        }
    }
}

TEST_F(MyFrameTest, RefusalsAndFailuresInChinese) {
    TempAppFolders folders("zh_CN");
    MessageBoxRecorder messages;
    auto* frame = new MyFrame();
    frame->Show();

    press(frame->button_change);  // no file chosen yet
    EXPECT_EQ(messages.lastText(), "选择文件");
    EXPECT_FALSE(frame->scanning());

    const fs::path converted = folders.work() / "done.nc";
    writeFile(converted, "G0 X1\nG0 X2\n; bounds X0 Y0 to X2.0 Y0\nG1 X5\n");
    frame->prjPath->SetValue(converted.string());
    convert(frame);
    EXPECT_EQ(label(frame->boundstext), "; bounds X0 Y0 to X2.0 Y0\n原文件已转换.");
    EXPECT_EQ(label(frame->changetext), "转换100%");
    EXPECT_EQ(readFile(frame->workingCopyPath()), "");
    press(frame->button_export);  // refused without a dialog
    EXPECT_EQ(messages.lastText(), "原文件已转换.");

    frame->prjPath->SetValue((folders.work() / "gone.nc").string());
    convert(frame);
    EXPECT_EQ(label(frame->boundstext), "文件出错，请先重新选择...");
    EXPECT_TRUE(frame->button_change->IsShown());
    EXPECT_FALSE(frame->button_export->IsShown());
    EXPECT_TRUE(frame->button_selfile->IsEnabled());

    // A full disk: a clear message, no success, both buttons usable again.
    if (vexlo::testing::haveFullDevice()) {
        writeFile(folders.work() / "job.nc", "G1 X1 Y1\n");
        frame->prjPath->SetValue((folders.work() / "job.nc").string());
        convert(frame);
        FileDialogScript dialogs({std::string(vexlo::testing::kFullDevice)});
        messages.clear();
        press(frame->button_export);
        ASSERT_EQ(messages.messages().size(), 1u);
        EXPECT_EQ(messages.lastText().rfind("保存失败：", 0), 0u) << messages.lastText();
        EXPECT_TRUE(frame->button_export->IsEnabled());
        EXPECT_TRUE(frame->button_selfile->IsEnabled());
        EXPECT_TRUE(vexlo::testing::haveFullDevice());
    }
}

TEST_F(MyFrameTest, ClosingDuringAScanLeavesNoWorkerBehind) {
    TempAppFolders folders("en");
    std::string big;
    for (int i = 0; i < 400000; ++i)
        big += "G1 X" + std::to_string(i % 997) + ".125 Y" + std::to_string(i % 613) + " S1000\n";
    writeFile(folders.work() / "big.nc", big);

    auto* frame = new MyFrame();
    frame->Show();
    frame->prjPath->SetValue((folders.work() / "big.nc").string());
    press(frame->button_change);
    EXPECT_TRUE(frame->scanning());
    frame->Close();  // the title bar's close: back to a fresh launcher

    // Once closed, the working copy is gone and nothing writes it any more.
    const fs::path working = frame->workingCopyPath();
    pumpFor(std::chrono::milliseconds(300));
    EXPECT_FALSE(fs::exists(working));

    // A new window scans at once.
    auto* again = new MyFrame();
    again->Show();
    again->prjPath->SetValue((folders.work() / "big.nc").string());
    convert(again);
    EXPECT_EQ(label(again->boundstext), "; Vexlo Bounds: X0  Y0  to  X996.125  Y612.0");
    EXPECT_EQ(fs::file_size(again->workingCopyPath()), big.size() + 400000 * (kEnd.size() - 1));
}

TEST_F(MyFrameTest, StartUpPathFile) {
    TempAppFolders folders("en");
    writeFile(folders.work() / "jsonFile.json", R"({"prjPath": "/jobs/plate.nc"})");
    auto* frame = new MyFrame();
    EXPECT_EQ(label(frame->prjPath), "/jobs/plate.nc");
    frame->Destroy();

    writeFile(folders.work() / "jsonFile.json", "{\"prjPath\": 42");
    frame = new MyFrame();
    EXPECT_EQ(label(frame->prjPath), "Choose file");
    EXPECT_EQ(label(frame->boundstext),
              "The start-up path file jsonFile.json cannot be used and was ignored.");
}

}  // namespace
}  // namespace vexlo::gcode
