#include <windows.h>

#include "wifi/process_runner.h"
#include "wifi/windows_command_line.h"

namespace vexlo::wifi {

namespace {

std::wstring widen(const std::string& text, UINT codePage) {
    if (text.empty())
        return {};
    int size =
        MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

std::string toUtf8(const std::wstring& wide) {
    if (wide.empty())
        return {};
    int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                   0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size,
                        nullptr, nullptr);
    return text;
}

class Handle {
  public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() { reset(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return handle_; }
    HANDLE* out() { return &handle_; }
    void reset() {
        if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
        handle_ = nullptr;
    }

  private:
    HANDLE handle_ = nullptr;
};

class WindowsProcessRunner : public ProcessRunner {
  public:
    explicit WindowsProcessRunner(std::chrono::milliseconds timeLimit) : timeLimit_(timeLimit) {}

    ProcessOutput run(const std::string& program,
                      const std::vector<std::string>& arguments) override {
        ProcessOutput output;
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        Handle readEnd, writeEnd;
        if (!CreatePipe(readEnd.out(), writeEnd.out(), &inherit, 0))
            return output;
        SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);
        Handle nul(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                               nullptr));

        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = nul.get();
        startup.hStdOutput = writeEnd.get();
        startup.hStdError = nul.get();

        // No shell: the program gets exactly this command line, quoted as its runtime parses it.
        std::wstring commandLine = widen(windowsCommandLine(program, arguments), CP_UTF8);
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                            nullptr, nullptr, &startup, &process)) {
            return output;
        }
        Handle processHandle(process.hProcess), threadHandle(process.hThread);
        writeEnd.reset();
        output.ran = true;

        // Read what it writes until it ends (or runs out of time); a program it started itself
        // may keep the pipe open, so the end of the process, not of the pipe, ends the reading.
        std::string bytes;
        const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeLimit_.count());
        DWORD waited = WAIT_TIMEOUT;
        while (true) {
            DWORD available = 0;
            bool pipeOpen = PeekNamedPipe(readEnd.get(), nullptr, 0, nullptr, &available, nullptr);
            if (pipeOpen && available > 0) {
                std::string buffer(available, '\0');
                DWORD got = 0;
                if (ReadFile(readEnd.get(), buffer.data(), available, &got, nullptr)) {
                    bytes.append(buffer.data(), got);
                }
                continue;
            }
            if (waited == WAIT_OBJECT_0)
                break;  // ended, and everything read
            ULONGLONG now = GetTickCount64();
            if (now >= deadline) {
                TerminateProcess(processHandle.get(), 1);
                WaitForSingleObject(processHandle.get(), INFINITE);
                waited = WAIT_TIMEOUT;
                break;
            }
            DWORD slice = pipeOpen ? 10 : static_cast<DWORD>(deadline - now);
            waited = WaitForSingleObject(processHandle.get(), slice);
        }

        DWORD exitCode = 0;
        if (waited == WAIT_OBJECT_0 && GetExitCodeProcess(processHandle.get(), &exitCode)) {
            output.exitCode = static_cast<int>(exitCode);
        }
        // The WLAN tool writes in the system's code page.
        output.lines = splitOutputLines(toUtf8(widen(bytes, CP_ACP)));
        return output;
    }

  private:
    std::chrono::milliseconds timeLimit_;
};

}  // namespace

std::unique_ptr<ProcessRunner> makeProcessRunner(std::chrono::milliseconds timeLimit) {
    return std::make_unique<WindowsProcessRunner>(timeLimit);
}

}  // namespace vexlo::wifi
