// Opens every window of the program in both languages, as the Windows build shows them, and for
// each one prints its client area, every text that its control cuts, and saves its picture; for
// the checks that run the Windows build under Wine at several DPI (scripts/wine-window-check.sh).
//   window_check OUTPUT_FOLDER
// Lines on standard output:
//   size LANGUAGE WINDOW WIDTH HEIGHT
//   cut LANGUAGE WINDOW CLASS "TEXT" needs WxH has WxH
// It runs from a copy of the program's folder (the resource folder beside it), whose language
// file it writes.
#include <windows.h>
#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/stdpaths.h>
#include <wx/utils.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/about_frame.h"
#include "app/app_paths.h"
#include "app/lan_frame.h"
#include "app/language_file.h"
#include "app/main_frame.h"
#include "app/message_box.h"
#include "app/question_box.h"
#include "app/start_up.h"
#include "app/tool_windows.h"
#include "flashing/esp_factory_frame.h"
#include "tool_registration.h"

namespace fs = std::filesystem;

namespace {

std::string utf8(const std::wstring& text) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                          nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), bytes,
                        nullptr, nullptr);
    return out;
}

std::wstring className(HWND window) {
    wchar_t buffer[256] = {};
    const int length = GetClassNameW(window, buffer, 256);
    return std::wstring(buffer, static_cast<std::size_t>(length));
}

std::wstring windowText(HWND window) {
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), length + 1)));
    return text;
}

// The room a text takes in the control's own font: one line, or wrapped to the given width.
SIZE textRoom(HWND control, const std::wstring& text, int wrapWidth) {
    HDC dc = GetDC(control);
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    HGDIOBJ old = SelectObject(dc, font != nullptr ? font : GetStockObject(DEFAULT_GUI_FONT));
    RECT rect{0, 0, wrapWidth > 0 ? wrapWidth : 0, 0};
    const UINT format =
        DT_CALCRECT | DT_NOPREFIX | (wrapWidth > 0 ? DT_WORDBREAK : DT_SINGLELINE | DT_NOCLIP);
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect, format);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

struct Cut {
    std::string kind, text;
    SIZE needs, has;
};

// Buttons and labels whose text does not fit their control, and choices whose chosen item does
// not. Labels wrap at blanks as the native control does; ellipsized ones shorten on purpose.
void findCuts(HWND parent, std::vector<Cut>& cuts) {
    for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        if (!IsWindowVisible(child))
            continue;
        findCuts(child, cuts);
        const std::wstring kind = className(child);
        std::wstring text = windowText(child);
        RECT client{};
        GetClientRect(child, &client);
        const SIZE has{client.right, client.bottom};
        const int dpi = static_cast<int>(GetDpiForWindow(child));
        const int margin = MulDiv(2, dpi > 0 ? dpi : 96, 96);
        SIZE needs{};
        if (_wcsicmp(kind.c_str(), L"Button") == 0) {
            if (text.empty() || text.find(L'\n') != std::wstring::npos)
                continue;
            needs = textRoom(child, text, 0);
            needs.cx += 2 * margin;
        } else if (_wcsicmp(kind.c_str(), L"Static") == 0) {
            const LONG style = GetWindowLongW(child, GWL_STYLE);
            if (text.empty() || (style & SS_ELLIPSISMASK) != 0)
                continue;
            needs = textRoom(child, text, has.cx);
            if (needs.cx < has.cx)
                needs.cx = has.cx;  // wrapped: only the height can be short
        } else if (_wcsicmp(kind.c_str(), L"ComboBox") == 0) {
            const LRESULT item = SendMessageW(child, CB_GETCURSEL, 0, 0);
            if (item == CB_ERR)
                continue;
            text.assign(static_cast<std::size_t>(SendMessageW(child, CB_GETLBTEXTLEN, item, 0)),
                        L'\0');
            SendMessageW(child, CB_GETLBTEXT, item, reinterpret_cast<LPARAM>(text.data()));
            if (text.empty())
                continue;
            needs = textRoom(child, text, 0);
            needs.cx += GetSystemMetricsForDpi(SM_CXVSCROLL, dpi) + 2 * margin;
            needs.cy = 0;  // the list's height is the toolkit's
        } else {
            continue;
        }
        if (needs.cx > has.cx || needs.cy > has.cy)
            cuts.push_back({utf8(kind), utf8(text), needs, has});
    }
}

void pump(std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        wxTheApp->Yield(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void savePicture(wxFrame* window, const fs::path& file) {
    const wxRect rect = window->GetScreenRect();
    wxBitmap picture(rect.width, rect.height, 24);
    {
        wxScreenDC screen;
        wxMemoryDC memory(picture);
        memory.Blit(0, 0, rect.width, rect.height, &screen, rect.x, rect.y);
    }
    picture.SaveFile(wxString(file.wstring()), wxBITMAP_TYPE_PNG);
}

void check(const std::string& language, const std::string& name,
           const std::function<wxFrame*()>& build, const fs::path& out) {
    wxFrame* window = nullptr;
    try {
        window = build();
    } catch (const std::exception& error) {
        std::printf("error %s %s %s\n", language.c_str(), name.c_str(), error.what());
        return;
    }
    window->Show();
    window->Raise();
    pump(std::chrono::milliseconds(600));
    const wxSize client = window->GetClientSize();
    std::printf("size %s %s %d %d\n", language.c_str(), name.c_str(), client.x, client.y);
    std::vector<Cut> cuts;
    findCuts(static_cast<HWND>(window->GetHWND()), cuts);
    for (const Cut& cut : cuts) {
        std::printf("cut %s %s %s \"%s\" needs %ldx%ld has %ldx%ld\n", language.c_str(),
                    name.c_str(), cut.kind.c_str(), cut.text.c_str(), cut.needs.cx, cut.needs.cy,
                    cut.has.cx, cut.has.cy);
    }
    savePicture(window, out / (language + "-" + name + ".png"));
    std::fflush(stdout);
    window->Destroy();
    pump(std::chrono::milliseconds(100));
}

class App : public wxApp {
  public:
    bool OnInit() override {
        if (argc != 2) {
            std::fprintf(stderr, "usage: window_check OUTPUT_FOLDER\n");
            return false;
        }
        out_ = fs::path(argv[1].ToStdWstring());
        vexlo::app::setUtf8Locale();
        delete wxLog::SetActiveTarget(new wxLogStderr);
        const fs::path program(wxStandardPaths::Get().GetExecutablePath().ToStdWstring());
        std::error_code error;
        vexlo::app::setAppPaths({fs::current_path(error), vexlo::app::resourceFolderBeside(program),
                                 vexlo::app::userConfigFolder(), false});
        wxInitAllImageHandlers();
        vexlo::registerTools();
        SetExitOnFrameDelete(false);  // each window is destroyed before the next is built
        // A window's own messages and questions are printed, never left waiting for a click.
        vexlo::app::setMessageBoxHandler([](const wxString& text, const wxString&, wxWindow*) {
            std::printf("message %s\n", text.utf8_string().c_str());
        });
        vexlo::app::setQuestionHandler([](const wxString& text, const wxString&, wxWindow*) {
            std::printf("question %s\n", text.utf8_string().c_str());
            return false;
        });
        CallAfter([this] { run(); });
        return true;
    }

  private:
    void run() {
        using vexlo::app::Tool;
        const std::pair<const char*, std::function<wxFrame*()>> windows[] = {
            {"launcher", [] { return new vexlo::app::MainFrame(); }},
            {"flashing", [] { return vexlo::app::buildTool(Tool::Flashing); }},
            {"bounds", [] { return vexlo::app::buildTool(Tool::Bounds); }},
            {"wifi", [] { return vexlo::app::buildTool(Tool::WiFi); }},
            {"parameters", [] { return vexlo::app::buildTool(Tool::Parameters); }},
            {"language", [] { return new vexlo::app::LanFrame(); }},
            {"about", [] { return new vexlo::app::AboutFrame(); }},
        };
        fs::create_directories(out_);
        for (const char* language : {"en", "zh_CN"}) {
            vexlo::app::storeLanguage(language);
            for (const auto& [name, build] : windows)
                check(language, name, build, out_);
        }
        // The production window is Chinese whatever the language file says.
        const fs::path log = out_ / "production-log.csv";
        check(
            "zh_CN", "production", [&] { return new vexlo::flashing::ESPFactoryFrame(log); }, out_);
        fs::remove(log);
        ExitMainLoop();
    }

    fs::path out_;
};

}  // namespace

wxIMPLEMENT_APP(App);
