#include "serial/windows_serial_port.h"

#include <string>

#include "serial/port_access.h"

namespace vexlo::serial {

namespace {

std::wstring widen(const std::string& text) {
    if (text.empty())
        return {};
    int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

std::string narrow(const wchar_t* text, int size) {
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text, size, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, size, result.data(), bytes, nullptr, nullptr);
    return result;
}

std::string systemText(DWORD error) {
    wchar_t* buffer = nullptr;
    DWORD size = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (size > 0 && buffer != nullptr) {
        while (size > 0 && (buffer[size - 1] == L'\r' || buffer[size - 1] == L'\n' ||
                            buffer[size - 1] == L' ' || buffer[size - 1] == L'.')) {
            --size;
        }
        text = narrow(buffer, static_cast<int>(size));
    } else {
        text = "error " + std::to_string(error);
    }
    if (buffer != nullptr)
        LocalFree(buffer);
    return text;
}

SerialError systemError(const std::string& what, DWORD error) {
    std::string text = systemText(error);
    return SerialError(what + ": " + text, static_cast<int>(error), text);
}

/// An event for one overlapped operation.
class OverlappedEvent {
  public:
    OverlappedEvent() {
        overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (overlapped.hEvent == nullptr)
            throw systemError("creating an event", GetLastError());
    }
    ~OverlappedEvent() { CloseHandle(overlapped.hEvent); }
    OverlappedEvent(const OverlappedEvent&) = delete;
    OverlappedEvent& operator=(const OverlappedEvent&) = delete;

    OVERLAPPED overlapped{};
};

}  // namespace

class WindowsSerialPort::Use {
  public:
    explicit Use(WindowsSerialPort& port) : port_(port) {
        std::lock_guard lock(port_.mutex_);
        if (port_.handle_ == INVALID_HANDLE_VALUE || port_.closing_) {
            throw PortClosedError("the port is not open");
        }
        ++port_.users_;
        handle = port_.handle_;
        cancel = port_.cancel_;
    }
    ~Use() {
        std::lock_guard lock(port_.mutex_);
        if (--port_.users_ == 0)
            port_.idle_.notify_all();
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

    HANDLE handle = INVALID_HANDLE_VALUE;
    HANDLE cancel = nullptr;

  private:
    WindowsSerialPort& port_;
};

WindowsSerialPort::~WindowsSerialPort() {
    close();
}

void WindowsSerialPort::open(const std::string& device, unsigned baud) {
    std::lock_guard lock(mutex_);
    if (handle_ != INVALID_HANDLE_VALUE) {
        throw SerialError("the port " + device_ + " is already open", ERROR_BUSY, "busy");
    }
    const std::string what = "could not open port " + device;
    std::wstring path = widen(device);
    if (path.rfind(L"\\\\.\\", 0) != 0)
        path = L"\\\\.\\" + path;  // COM10 and above need it

    HANDLE handle =
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        throw SerialError(
            withAccessAdvice(systemError(what, error).what(), static_cast<int>(error)),
            static_cast<int>(error), systemText(error));
    }
    auto fail = [&](DWORD error) {
        CloseHandle(handle);
        return systemError(what, error);
    };

    SetupComm(handle, 4096, 4096);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle, &dcb))
        throw fail(GetLastError());
    dcb.BaudRate = baud;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    if (!SetCommState(handle, &dcb))
        throw fail(GetLastError());

    // A read returns at once with what is waiting, or waits for the first byte; no write timeout.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
    timeouts.ReadTotalTimeoutConstant = MAXDWORD - 1;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = 0;
    if (!SetCommTimeouts(handle, &timeouts))
        throw fail(GetLastError());
    PurgeComm(handle, PURGE_RXCLEAR | PURGE_RXABORT);

    HANDLE cancel = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (cancel == nullptr)
        throw fail(GetLastError());

    handle_ = handle;
    cancel_ = cancel;
    device_ = device;
    lines_.opened();
    open_ = true;
}

void WindowsSerialPort::close() {
    std::unique_lock lock(mutex_);
    if (handle_ == INVALID_HANDLE_VALUE)
        return;
    if (closing_) {
        idle_.wait(lock, [this] { return handle_ == INVALID_HANDLE_VALUE; });
        return;
    }
    closing_ = true;
    open_ = false;
    SetEvent(cancel_);
    idle_.wait(lock, [this] { return users_ == 0; });
    CloseHandle(handle_);
    CloseHandle(cancel_);
    handle_ = INVALID_HANDLE_VALUE;
    cancel_ = nullptr;
    closing_ = false;
    idle_.notify_all();
}

std::size_t WindowsSerialPort::bytesWaiting() {
    Use use(*this);
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(use.handle, &errors, &status)) {
        throw systemError("reading the input count", GetLastError());
    }
    return status.cbInQue;
}

std::size_t WindowsSerialPort::read(std::uint8_t* buffer, std::size_t maxBytes) {
    return readWithin(buffer, maxBytes, INFINITE);
}

std::size_t WindowsSerialPort::readFor(std::uint8_t* buffer, std::size_t maxBytes,
                                       std::chrono::milliseconds timeout) {
    auto ms = timeout.count();
    if (ms < 0)
        ms = 0;
    if (ms >= static_cast<long long>(INFINITE))
        ms = INFINITE - 1;
    return readWithin(buffer, maxBytes, static_cast<DWORD>(ms));
}

std::size_t WindowsSerialPort::readWithin(std::uint8_t* buffer, std::size_t maxBytes,
                                          DWORD timeoutMs) {
    Use use(*this);
    if (maxBytes == 0)
        return 0;
    const DWORD limit = maxBytes > 0x10000 ? 0x10000 : static_cast<DWORD>(maxBytes);
    const ULONGLONG start = GetTickCount64();
    while (true) {
        DWORD wait = INFINITE;
        if (timeoutMs != INFINITE) {
            ULONGLONG spent = GetTickCount64() - start;
            if (spent >= timeoutMs)
                return 0;
            wait = static_cast<DWORD>(timeoutMs - spent);
        }
        // Ask for what is waiting, or for one byte when nothing is: Wine ignores the "return
        // what is there" timeouts and completes a larger read only when it is full.
        DWORD toRead = 1;
        DWORD lineErrors = 0;
        COMSTAT status{};
        if (ClearCommError(use.handle, &lineErrors, &status) && status.cbInQue > 0)
            toRead = status.cbInQue < limit ? status.cbInQue : limit;
        OverlappedEvent event;
        DWORD got = 0;
        if (!ReadFile(use.handle, buffer, toRead, &got, &event.overlapped)) {
            DWORD error = GetLastError();
            if (error != ERROR_IO_PENDING)
                throw systemError("reading from the port", error);
            HANDLE handles[2] = {event.overlapped.hEvent, use.cancel};
            DWORD signalled = WaitForMultipleObjects(2, handles, FALSE, wait);
            if (signalled != WAIT_OBJECT_0) {
                const DWORD waitError = GetLastError();
                CancelIoEx(use.handle, &event.overlapped);
                GetOverlappedResult(use.handle, &event.overlapped, &got, TRUE);
                if (signalled == WAIT_OBJECT_0 + 1)
                    throw PortClosedError("the port was closed");
                if (got > 0)
                    return got;
                if (signalled == WAIT_TIMEOUT)
                    return 0;
                throw systemError("waiting for input", waitError);
            }
            if (!GetOverlappedResult(use.handle, &event.overlapped, &got, FALSE)) {
                throw systemError("reading from the port", GetLastError());
            }
        }
        if (got > 0)
            return got;
        // No byte within the driver's own (very long) timeout; a vanished device says so here.
        DWORD errors = 0;
        if (!ClearCommError(use.handle, &errors, nullptr)) {
            throw systemError("reading from the port", GetLastError());
        }
    }
}

void WindowsSerialPort::write(const std::uint8_t* data, std::size_t size) {
    Use use(*this);
    std::size_t done = 0;
    while (done < size) {
        std::size_t left = size - done;
        DWORD chunk = left > 0x10000 ? 0x10000 : static_cast<DWORD>(left);
        OverlappedEvent event;
        DWORD put = 0;
        if (!WriteFile(use.handle, data + done, chunk, &put, &event.overlapped)) {
            DWORD error = GetLastError();
            if (error != ERROR_IO_PENDING)
                throw systemError("writing to the port", error);
            HANDLE handles[2] = {event.overlapped.hEvent, use.cancel};
            DWORD signalled = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
            if (signalled != WAIT_OBJECT_0) {
                const DWORD waitError = GetLastError();
                CancelIoEx(use.handle, &event.overlapped);
                GetOverlappedResult(use.handle, &event.overlapped, &put, TRUE);
                if (signalled == WAIT_OBJECT_0 + 1)
                    throw PortClosedError("the port was closed");
                throw systemError("waiting to write", waitError);
            }
            if (!GetOverlappedResult(use.handle, &event.overlapped, &put, FALSE)) {
                throw systemError("writing to the port", GetLastError());
            }
        }
        if (put == 0)
            throw systemError("writing to the port", ERROR_WRITE_FAULT);
        done += put;
    }
}

void WindowsSerialPort::setBaud(unsigned baud) {
    Use use(*this);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(use.handle, &dcb)) {
        throw systemError("reading the line settings", GetLastError());
    }
    dcb.BaudRate = baud;
    // Left at their opening state, SetCommState would raise lines that were dropped, and a
    // board wired RTS to EN would reset.
    dcb.fDtrControl = lines_.dtr() ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
    dcb.fRtsControl = lines_.rts() ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
    if (!SetCommState(use.handle, &dcb)) {
        throw systemError("setting the baud rate", GetLastError());
    }
}

bool WindowsSerialPort::lineCall(LineCall call) {
    // Called while a Use holds the handle.
    static constexpr DWORD kFunctions[] = {SETDTR, CLRDTR, SETRTS, CLRRTS};
    if (EscapeCommFunction(handle_, kFunctions[static_cast<int>(call)]))
        return true;
    const DWORD error = GetLastError();
    if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION)
        return false;
    throw systemError("setting the modem lines", error);
}

bool WindowsSerialPort::setModemLines(bool dtr, bool rts) {
    Use use(*this);
    return lines_.setBoth(dtr, rts);
}

bool WindowsSerialPort::setDtr(bool on) {
    Use use(*this);
    return lines_.setDtr(on);
}

bool WindowsSerialPort::setRts(bool on) {
    Use use(*this);
    return lines_.setRts(on);
}

void WindowsSerialPort::discardInput() {
    Use use(*this);
    PurgeComm(use.handle, PURGE_RXCLEAR);
}

std::unique_ptr<SerialPort> makeSerialPort() {
    return std::make_unique<WindowsSerialPort>();
}

}  // namespace vexlo::serial
