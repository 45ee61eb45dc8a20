// Looks at and drives the windows of other programs through Win32, for the checks that run the
// Windows build under Wine. Texts are UTF-8 on the command line and on standard output.
//   win_probe wait TITLE [SECONDS]       waits for a visible window, prints its controls' texts
//   win_probe gone TITLE [SECONDS]       waits until no visible window has that title
//   win_probe click TITLE TEXT           clicks the button labelled TEXT
//   win_probe press TITLE TEXT           presses the mouse on the control showing TEXT
//   win_probe select TITLE ITEM          picks ITEM in the window's first choice list
//   win_probe items TITLE                prints the items of the window's first choice list
//   win_probe close TITLE                asks the window to close, as its title bar's X does
//   win_probe message TITLE [SECONDS]    waits for a message box with that caption, prints it
//   win_probe type TITLE TEXT            puts TEXT into the window's first edit field
// A command on a title that several windows carry acts on the message box among them, if any.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string utf8(const std::wstring& text) {
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                    0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), bytes,
                        nullptr, nullptr);
    return out;
}

// Asks the window itself, so that controls of other processes answer with their current text.
std::wstring windowText(HWND window) {
    wchar_t buffer[4096] = {};
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(buffer),
                             SMTO_ABORTIFHUNG, 2000, &copied)) {
        return {};
    }
    return std::wstring(buffer, copied);
}

std::wstring className(HWND window) {
    wchar_t buffer[256] = {};
    int length = GetClassNameW(window, buffer, 256);
    return std::wstring(buffer, static_cast<std::size_t>(length));
}

std::vector<HWND> topWindows(const std::wstring& title) {
    struct Search {
        std::wstring title;
        std::vector<HWND> found;
    } search{title, {}};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto* search = reinterpret_cast<Search*>(data);
            if (IsWindowVisible(window) && windowText(window) == search->title)
                search->found.push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::vector<HWND> children(HWND parent) {
    std::vector<HWND> found;
    EnumChildWindows(
        parent,
        [](HWND window, LPARAM data) -> BOOL {
            if (IsWindowVisible(window))
                reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

bool isMessageBox(HWND window) {
    return className(window) == L"#32770";
}

HWND waitForWindow(const std::wstring& title, double seconds, bool messageBoxOnly) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    do {
        HWND chosen = nullptr;
        for (HWND window : topWindows(title)) {
            if (isMessageBox(window))
                return window;
            if (!messageBoxOnly && chosen == nullptr)
                chosen = window;
        }
        if (chosen != nullptr)
            return chosen;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < deadline);
    return nullptr;
}

HWND childWith(HWND parent, const std::wstring& wantedClass, const std::wstring& text) {
    for (HWND child : children(parent)) {
        bool classFits =
            wantedClass.empty() || lstrcmpiW(className(child).c_str(), wantedClass.c_str()) == 0;
        if (classFits && (text.empty() || windowText(child) == text))
            return child;
    }
    return nullptr;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "win_probe: %s\n", message.c_str());
    return 1;
}

void printControls(HWND window) {
    std::printf("[%s]\n", utf8(windowText(window)).c_str());
    for (HWND child : children(window)) {
        std::wstring text = windowText(child);
        if (!text.empty())
            std::printf("  %s: %s\n", utf8(className(child)).c_str(), utf8(text).c_str());
    }
    std::fflush(stdout);
}

}  // namespace

int main() {
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> args(argv + 1, argv + count);
    LocalFree(argv);
    if (args.size() < 2)
        return fail("usage: win_probe wait|gone|click|press|select|items|close TITLE [...]");
    const std::wstring& command = args[0];
    const std::wstring& title = args[1];
    const bool waits = command == L"wait" || command == L"gone" || command == L"message";
    const double seconds = args.size() > 2 && waits ? _wtof(args[2].c_str()) : 20.0;

    if (command == L"gone") {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!topWindows(title).empty()) {
            if (std::chrono::steady_clock::now() > deadline)
                return fail("the window \"" + utf8(title) + "\" is still there");
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return 0;
    }

    HWND window = waitForWindow(title, seconds, command == L"message");
    if (window == nullptr)
        return fail("no window \"" + utf8(title) + "\" appeared");

    if (command == L"wait" || command == L"message") {
        printControls(window);
        return 0;
    }
    if (command == L"close") {
        PostMessageW(window, WM_CLOSE, 0, 0);
        return 0;
    }
    if (command == L"items") {
        HWND list = childWith(window, L"ComboBox", L"");
        if (list == nullptr)
            return fail("no choice list in \"" + utf8(title) + "\"");
        auto items = SendMessageW(list, CB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < items; ++i) {
            wchar_t item[512] = {};
            SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(i),
                         reinterpret_cast<LPARAM>(item));
            std::printf("%s\n", utf8(item).c_str());
        }
        return 0;
    }
    if (args.size() < 3)
        return fail("which control?");
    const std::wstring& text = args[2];
    if (command == L"click") {
        HWND button = childWith(window, L"Button", text);
        if (button == nullptr)
            return fail("no button \"" + utf8(text) + "\" in \"" + utf8(title) + "\"");
        PostMessageW(button, BM_CLICK, 0, 0);
        return 0;
    }
    if (command == L"type") {
        HWND field = childWith(window, L"Edit", L"");
        if (field == nullptr)
            return fail("no edit field in \"" + utf8(title) + "\"");
        SendMessageW(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
        return 0;
    }
    if (command == L"press") {
        HWND control = childWith(window, L"", text);
        if (control == nullptr)
            return fail("no control \"" + utf8(text) + "\" in \"" + utf8(title) + "\"");
        PostMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
        PostMessageW(control, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
        return 0;
    }
    if (command == L"select") {
        HWND list = childWith(window, L"ComboBox", L"");
        if (list == nullptr)
            return fail("no choice list in \"" + utf8(title) + "\"");
        if (SendMessageW(list, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                         reinterpret_cast<LPARAM>(text.c_str())) == CB_ERR) {
            return fail("no item \"" + utf8(text) + "\" in the choice list");
        }
        SendMessageW(GetParent(list), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(list), CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(list));
        return 0;
    }
    return fail("unknown command");
}
