#include "gcode/my_frame.h"

#include <wx/arrstr.h>
#include <wx/bitmap.h>
#include <wx/log.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "app/app_paths.h"
#include "app/file_dialogs.h"
#include "app/picture_bundle.h"
#include "app/translate.h"
#include "gcode/bounds_export.h"
#include "gcode/number_format.h"
#include "gcode/startup_path_file.h"

namespace vexlo::gcode {

namespace {

namespace fs = std::filesystem;

const wxColour kWhite("#ffffff");
const wxSize kStatusSize(400, 50);
const wxSize kWindowSize(615, 380);
constexpr int kPictureWidth = 420;  // the picture's room right of the background
constexpr int kPictureGap = 8;
constexpr int kLowestStatusBottom = 340;  // above the logo along the window's bottom
// A line shown in the status label is cut here: it only has to be recognisable.
constexpr std::size_t kLongestShownLine = 1000;

wxString gcodeFilter() {
    return _("G-code files") + " (*.nc;*.gc;*.gcode)|*.nc;*.gc;*.gcode";
}

// How many lines the text takes when wrapped at blanks to the width, as a label wraps it.
int wrappedLineCount(const wxWindow& label, const wxString& text, int width) {
    int lines = 0;
    for (const wxString& paragraph : wxSplit(text, '\n', '\0')) {
        ++lines;
        wxString line;
        for (const wxString& word : wxSplit(paragraph, ' ', '\0')) {
            const wxString longer = line.empty() ? word : line + " " + word;
            if (!line.empty() && label.GetTextExtent(longer).GetWidth() > width) {
                ++lines;
                line = word;
            } else {
                line = longer;
            }
            // A word wider than a line (a path) is broken inside.
            const int lineWidth = label.GetTextExtent(line).GetWidth();
            if (lineWidth > width) {
                lines += (lineWidth - 1) / width;
                line = wxEmptyString;
            }
        }
    }
    return std::max(lines, 1);
}

app::FrameLook boundsLook() {
    app::FrameLook look;
    look.title = "Vexlo NC Tool";
    // Room for the job's picture from the start: the window keeps its size and place when a
    // file is converted.
    look.size = wxSize(kWindowSize.GetWidth() + kPictureWidth, kWindowSize.GetHeight());
    look.panelColour = wxColour("#1c1f28");
    look.fontGrowth = 5;
    look.background = "bg.bmp";
    return look;
}

// A line of the file as text for a label: UTF-8 if it is, else the system's encoding, else byte
// by byte; cut when very long.
wxString shownLine(std::string bytes) {
    if (bytes.size() > kLongestShownLine)
        bytes = bytes.substr(0, kLongestShownLine) + "...\n";
    wxString text = wxString::FromUTF8(bytes.data(), bytes.size());
    if (text.empty() && !bytes.empty())
        text = wxString(bytes.data(), wxConvLocal, bytes.size());
    if (text.empty() && !bytes.empty())
        text = wxString(bytes.data(), wxConvISO8859_1, bytes.size());
    return text;
}

fs::path pathOf(const wxString& text) {
    return app::pathFromUtf8(text.utf8_string());
}

wxString textOf(const fs::path& path) {
    return app::utf8(app::pathToUtf8(path));
}

// The folder a dialog starts in: the chosen file's own.
wxString folderOf(const wxString& chosen) {
    std::error_code error;
    fs::path path = pathOf(chosen);
    if (fs::is_directory(path, error))
        return chosen;
    return textOf(path.parent_path());
}

}  // namespace

MyFrame::MyFrame() : app::ToolFrame(boundsLook()) {
    wxWindow* parent = canvas();
    prjPath = new wxTextCtrl(parent, wxID_ANY, _("选择文件"), FromDIP(wxPoint(40, 42)),
                             FromDIP(wxSize(450, 40)), wxTE_READONLY);
    prjPath->SetBackgroundColour(wxColour("#1c1f28"));
    prjPath->SetForegroundColour(kWhite);
    button_selfile = new wxButton(parent, wxID_ANY, "...", FromDIP(wxPoint(500, 42)),
                                  FromDIP(wxSize(60, 39)), wxBORDER_NONE);
    button_selfile->SetBackgroundColour(wxColour("#797979"));

    bool english = languagename() == app::kLanguageEnglish;
    button_change = new wxBitmapButton(
        parent, wxID_ANY, app::loadPicture(english ? "change_en.bmp" : "change.bmp"),
        FromDIP(wxPoint(40, 110)), FromDIP(wxSize(200, 50)), wxBORDER_NONE);
    button_export =
        new wxBitmapButton(parent, wxID_ANY, app::loadPicture(english ? "save_en.bmp" : "save.bmp"),
                           FromDIP(wxPoint(40, 110)), FromDIP(wxSize(200, 50)), wxBORDER_NONE);
    changetext = new wxStaticText(parent, wxID_ANY, "", FromDIP(wxPoint(260, 120)),
                                  FromDIP(wxSize(200, 50)));
    changetext->SetForegroundColour(kWhite);
    boundstext = new wxStaticText(parent, wxID_ANY, "", FromDIP(wxPoint(40, 180)),
                                  FromDIP(kStatusSize), wxST_NO_AUTORESIZE);
    boundstext->SetForegroundColour(kWhite);

    // Beside the background, in the room the window keeps for it.
    picture = new JobPicturePanel(
        mainPanel(), FromDIP(wxPoint(kWindowSize.GetWidth() + kPictureGap, kPictureGap)),
        wxSize(FromDIP(kPictureWidth - 2 * kPictureGap),
               GetClientSize().GetHeight() - FromDIP(2 * kPictureGap)));
    picture->Hide();

    button_selfile->Bind(wxEVT_BUTTON, &MyFrame::OnSelFile, this);
    button_change->Bind(wxEVT_BUTTON, &MyFrame::OnReadBtn, this);
    button_export->Bind(wxEVT_BUTTON, &MyFrame::OnExport, this);

    button_selfile->Enable();
    button_change->Show();
    button_export->Hide();

    StartupPath startup = readStartupPath(app::appPaths().basePath / kStartupPathFileName);
    if (startup.status == StartupPath::Status::Found) {
        prjPath->SetValue(app::utf8(startup.path));
    } else if (startup.status == StartupPath::Status::Unusable) {
        setStatusText(_("启动路径文件jsonFile.json无法使用，已忽略。"));
    }

    finishConstruction("MyFrame");
}

// A bounds line in the enlarged font is wider than the label: the label keeps its width and
// wraps, and grows downwards into the window's free lower part when two lines are not enough.
void MyFrame::setStatusText(const wxString& text) {
    boundstext->SetLabel(text);
    const wxSize status = FromDIP(kStatusSize);
    const int lines = wrappedLineCount(*boundstext, text, status.GetWidth());
    const int height =
        std::clamp(lines * boundstext->GetCharHeight() + FromDIP(4), status.GetHeight(),
                   FromDIP(kLowestStatusBottom) - boundstext->GetPosition().y);
    boundstext->SetSize(wxSize(status.GetWidth(), height));
}

void MyFrame::showPicture(const ScanResult* result) {
    if (result == nullptr) {
        picture->Hide();
        return;
    }
    picture->SetSize(wxSize(FromDIP(kPictureWidth - 2 * kPictureGap),
                            GetClientSize().GetHeight() - FromDIP(2 * kPictureGap)));
    picture->setJob(result->path, result->box);
    picture->Show();
}

MyFrame::~MyFrame() {
    stopWorker();
}

void MyFrame::OnCloseWindow(wxCloseEvent& event) {
    // No worker may still write the working copy once the window is gone, nor the copy stay.
    stopWorker();
    workingCopy_.remove();
    app::ToolFrame::OnCloseWindow(event);
}

void MyFrame::stopWorker() {
    if (worker_.joinable()) {
        worker_.request_stop();
        worker_.join();
    }
}

void MyFrame::OnSelFile(wxCommandEvent& /*event*/) {
    activateCatalog();
    app::FileDialogRequest request;
    request.message = _("选择文件");
    if (prjPath->GetValue() != _("选择文件"))
        request.defaultDir = folderOf(prjPath->GetValue());
    request.wildcard = gcodeFilter();
    std::optional<wxString> chosen = app::chooseFile(this, request);
    if (!chosen)
        return;
    prjPath->SetValue(*chosen);
    workingCopy_.remove();  // it belongs to the file chosen before
    boundsContent.clear();
    fileHasBounds = false;
    changetext->SetLabel("");
    showPicture(nullptr);
    setStatusText(_("已选择文件，请先转换..."));
    button_selfile->Enable();
    button_change->Show();
    button_change->Enable();
    button_export->Hide();
}

void MyFrame::OnReadBtn(wxCommandEvent& /*event*/) {
    activateCatalog();
    if (scanning_)
        return;
    wxString path = prjPath->GetValue();
    if (path == _("选择文件") || path.empty()) {
        showMessage(_("选择文件"));
        return;
    }
    setStatusText(_("转换中..."));
    showPicture(nullptr);
    button_selfile->Disable();
    button_change->Show();
    button_export->Hide();
    fileHasBounds = false;
    boundsContent.clear();

    stopWorker();  // the previous scan has reported its end; this only reaps its thread
    scanning_ = true;
    worker_ = std::jthread(
        [this, source = path.utf8_string()](std::stop_token stop) { OnRead(source, stop); });
}

void MyFrame::OnRead(const std::string& path, std::stop_token stop) {
    const fs::path working = workingCopy_.path();
    ScanResult result = scanBounds(
        app::pathFromUtf8(path), &working,
        [this](std::uint64_t line, std::uint64_t count) {
            post([this, line, count] {
                changetext->SetLabel(_("转换") + app::utf8(formatPercent(line, count)) + "%...");
            });
        },
        stop);
    if (result.outcome == ScanOutcome::Stopped)
        return;
    post([this, result = std::move(result), path] { scanEnded(result, path); });
}

void MyFrame::scanEnded(const ScanResult& result, const std::string& path) {
    scanning_ = false;
    wxString problem;
    switch (result.outcome) {
        case ScanOutcome::BoundsBuilt:
            setStatusText(app::utf8(result.displayText));
            showPicture(&result);
            break;
        case ScanOutcome::AlreadyHasBounds:
            setStatusText(shownLine(result.foundLine) + _("原文件已转换."));
            break;
        case ScanOutcome::SourceMissing:
            setStatusText(_("文件出错，请先重新选择..."));
            break;
        case ScanOutcome::SourceChanged:
            problem = _("文件在转换时被修改，请在其写完后重新转换：") + app::utf8(path);
            break;
        case ScanOutcome::SourceUnreadable:
            problem = _("无法读取文件：") + app::utf8(path) + "\n" + app::utf8(result.error);
            break;
        case ScanOutcome::SourceIsWorkingCopy:
            problem = _("所选文件是工作副本，请选择其他文件。");
            break;
        case ScanOutcome::WorkingCopyFailed:
            problem = _("无法写入工作副本：") + textOf(workingCopy_.path()) + "\n" +
                      app::utf8(result.error);
            break;
        case ScanOutcome::Stopped:
            break;
    }

    button_selfile->Enable();
    if (result.outcome == ScanOutcome::BoundsBuilt ||
        result.outcome == ScanOutcome::AlreadyHasBounds) {
        changetext->SetLabel(_("转换100%"));
        button_change->Hide();
        button_export->Show();
        button_export->Enable();
        fileHasBounds = result.outcome == ScanOutcome::AlreadyHasBounds;
        boundsContent = result.boundsLine;
        scannedLines_ = result.lineCount;
        return;
    }
    // Source missing or a failure: choose again or convert again.
    button_change->Show();
    button_change->Enable();
    button_export->Hide();
    if (!problem.empty()) {
        setStatusText(problem);
        showMessage(problem);
    }
}

void MyFrame::OnExport(wxCommandEvent& /*event*/) {
    activateCatalog();
    if (fileHasBounds) {
        showMessage(_("原文件已转换."));
        return;
    }
    if (boundsContent.empty()) {
        showMessage(_("无法检测范围"));
        return;
    }
    button_selfile->Disable();

    app::FileDialogRequest request;
    request.save = true;
    request.message = _("保存为:");
    request.askBeforeReplacing = true;
    // Beside the input, named after it: "job_bounds.nc" for "job.nc".
    const fs::path input = pathOf(prjPath->GetValue());
    request.defaultDir = folderOf(prjPath->GetValue());
    request.defaultFile = textOf(input.stem()) + "_bounds" + textOf(input.extension());
    request.wildcard = gcodeFilter();
    std::optional<wxString> chosen = app::chooseFile(this, request);
    if (chosen) {
        ExportResult saved = exportWithBounds(
            boundsContent, pathOf(prjPath->GetValue()), workingCopy_.path(), pathOf(*chosen),
            [this](std::uint64_t line, std::uint64_t count) {
                changetext->SetLabel(_("保存") + app::utf8(formatPercent(line, count)) + "%...");
                changetext->Update();
            },
            scannedLines_);
        if (saved.ok()) {
            changetext->SetLabel(_("保存100%"));
            showMessage(_("保存成功!") + "\n" + *chosen);
            setStatusText(_("保存成功!") + *chosen);
        } else {
            wxString problem;
            switch (saved.outcome) {
                case ExportResult::Outcome::OutputIsBody:
                    problem = _("不能保存到工作副本，请选择其他文件名。");
                    break;
                case ExportResult::Outcome::BodyUnreadable:
                case ExportResult::Outcome::BodyChanged:
                    problem = _("无法读取文件：") + textOf(workingCopy_.path()) + "\n" +
                              app::utf8(saved.error);
                    break;
                default:
                    problem = _("保存失败：") + *chosen + "\n" + app::utf8(saved.error);
                    break;
            }
            changetext->SetLabel("");
            setStatusText(problem);
            showMessage(problem);
        }
    }
    button_export->Enable();
    button_selfile->Enable();
}

}  // namespace vexlo::gcode
