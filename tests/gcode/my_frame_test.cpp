#include "gcode/my_frame.h"

#include <gtest/gtest.h>
#include <wx/app.h>

#include <filesystem>
#include <string>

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
    EXPECT_EQ(readFile(folders.work() / "tempfile.gcode"), body);

    press(frame->button_export);
    EXPECT_EQ(readFile(output), "; Vexlo Bounds: X-5.0 Y0 to X120.5 Y80.25" + kEnd + body);
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_EQ(messages.messages()[0].text, "Saved successfully! ");
    EXPECT_EQ(messages.messages()[0].caption, "Vexlo NC Tool");
    EXPECT_EQ(label(frame->boundstext), "Saved successfully! " + output.string());
    EXPECT_EQ(label(frame->changetext), "Saved 100%");
    EXPECT_TRUE(frame->button_export->IsEnabled());
    EXPECT_TRUE(frame->button_selfile->IsEnabled());

    ASSERT_EQ(dialogs.asked().size(), 2u);
    EXPECT_FALSE(dialogs.asked()[0].save);
    EXPECT_EQ(dialogs.asked()[0].message, "Choose file");
    EXPECT_EQ(dialogs.asked()[0].wildcard, "nc files (*.nc;*.gc;*.gcode;)|*.nc;*.gc;*.gcode;");
    EXPECT_TRUE(dialogs.asked()[1].save);
    EXPECT_EQ(dialogs.asked()[1].message, "Save as:");
    EXPECT_EQ(dialogs.asked()[1].defaultFile, "ncfile");
    EXPECT_EQ(dialogs.asked()[1].defaultDir, job.string());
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
    EXPECT_EQ(readFile(folders.work() / "tempfile.gcode"), "");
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

    // Once closed, nothing writes the working copy any more.
    const fs::path working = folders.work() / "tempfile.gcode";
    auto size = fs::file_size(working);
    pumpFor(std::chrono::milliseconds(300));
    EXPECT_EQ(fs::file_size(working), size);

    // A new window scans at once.
    auto* again = new MyFrame();
    again->Show();
    again->prjPath->SetValue((folders.work() / "big.nc").string());
    convert(again);
    EXPECT_EQ(label(again->boundstext), "; Vexlo Bounds: X0  Y0  to  X996.125  Y612.0");
    EXPECT_EQ(fs::file_size(working), big.size() + 400000 * (kEnd.size() - 1));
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
