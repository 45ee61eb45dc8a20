#include "serial/posix_serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#ifdef __APPLE__
#include <IOKit/serial/ioss.h>
#endif

#ifdef __linux__
#include "serial/linux_custom_baud.h"
#endif
#include "serial/port_access.h"

namespace vexlo::serial {

namespace {

std::string errnoText(int error) {
    return std::strerror(error);
}

SerialError systemError(const std::string& what, int error) {
    return SerialError(what + ": " + errnoText(error), error, errnoText(error));
}

std::optional<speed_t> standardSpeed(unsigned baud) {
    switch (baud) {
        case 50:
            return B50;
        case 75:
            return B75;
        case 110:
            return B110;
        case 134:
            return B134;
        case 150:
            return B150;
        case 200:
            return B200;
        case 300:
            return B300;
        case 600:
            return B600;
        case 1200:
            return B1200;
        case 1800:
            return B1800;
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        case 230400:
            return B230400;
#ifdef B460800
        case 460800:
            return B460800;
#endif
#ifdef B500000
        case 500000:
            return B500000;
#endif
#ifdef B576000
        case 576000:
            return B576000;
#endif
#ifdef B921600
        case 921600:
            return B921600;
#endif
#ifdef B1000000
        case 1000000:
            return B1000000;
#endif
#ifdef B1152000
        case 1152000:
            return B1152000;
#endif
#ifdef B1500000
        case 1500000:
            return B1500000;
#endif
#ifdef B2000000
        case 2000000:
            return B2000000;
#endif
#ifdef B2500000
        case 2500000:
            return B2500000;
#endif
#ifdef B3000000
        case 3000000:
            return B3000000;
#endif
#ifdef B3500000
        case 3500000:
            return B3500000;
#endif
#ifdef B4000000
        case 4000000:
            return B4000000;
#endif
        default:
            return std::nullopt;
    }
}

int makeNonBlockingCloexec(int fd) {
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
        return -1;
    return fcntl(fd, F_SETFD, FD_CLOEXEC);
}

}  // namespace

/// Marks one I/O call in progress: close() waits until none is left before it closes the
/// descriptors, so a descriptor number is never used after it was closed (and reused).
class PosixSerialPort::Use {
  public:
    explicit Use(PosixSerialPort& port) : port_(port) {
        std::lock_guard lock(port_.mutex_);
        if (port_.fd_ < 0 || port_.closing_)
            throw PortClosedError("the port is not open");
        ++port_.users_;
        fd = port_.fd_;
        wake = port_.wakeRead_;
    }
    ~Use() {
        std::lock_guard lock(port_.mutex_);
        if (--port_.users_ == 0)
            port_.idle_.notify_all();
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

    int fd = -1;
    int wake = -1;

  private:
    PosixSerialPort& port_;
};

PosixSerialPort::~PosixSerialPort() {
    close();
}

void PosixSerialPort::open(const std::string& device, unsigned baud) {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0)
        throw SerialError("the port " + device_ + " is already open", EBUSY, "busy");

    const std::string what = "could not open port " + device;
    int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        throw SerialError(withAccessAdvice(systemError(what, error).what(), error), error,
                          errnoText(error));
    }
    auto fail = [&](int error) {
        ::close(fd);
        return systemError(what, error);
    };
    if (!isatty(fd))
        throw fail(ENOTTY);
    // Another program (or port object) holding the port gets it refused, as on Windows.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int error = errno == EWOULDBLOCK ? EBUSY : errno;
        throw fail(error);
    }
    ioctl(fd, TIOCEXCL);

    termios tio{};
    if (tcgetattr(fd, &tio) != 0)
        throw fail(errno);
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB);
    tio.c_cflag |= CS8;
#ifdef CRTSCTS
    tio.c_cflag &= ~CRTSCTS;
#endif
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &tio) != 0)
        throw fail(errno);
    try {
        applyBaud(fd, baud);
    } catch (const SerialError& error) {
        ::close(fd);
        throw SerialError(what + ": " + error.errorText(), error.errorNumber(), error.errorText());
    }

    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        throw fail(errno);
    makeNonBlockingCloexec(pipeFds[0]);
    makeNonBlockingCloexec(pipeFds[1]);

    fd_ = fd;
    wakeRead_ = pipeFds[0];
    wakeWrite_ = pipeFds[1];
    device_ = device;
    open_ = true;

    int lines = TIOCM_DTR | TIOCM_RTS;
    ioctl(fd, TIOCMBIS, &lines);  // a pseudo-terminal has none: not an error
    tcflush(fd, TCIFLUSH);
}

void PosixSerialPort::close() {
    std::unique_lock lock(mutex_);
    if (fd_ < 0)
        return;
    if (closing_) {
        idle_.wait(lock, [this] { return fd_ < 0; });
        return;
    }
    closing_ = true;
    open_ = false;
    char byte = 1;
    [[maybe_unused]] auto written = ::write(wakeWrite_, &byte, 1);
    idle_.wait(lock, [this] { return users_ == 0; });

    ioctl(fd_, TIOCNXCL);
    flock(fd_, LOCK_UN);
    ::close(fd_);
    ::close(wakeRead_);
    ::close(wakeWrite_);
    fd_ = wakeRead_ = wakeWrite_ = -1;
    closing_ = false;
    idle_.notify_all();
}

std::size_t PosixSerialPort::bytesWaiting() {
    Use use(*this);
    int count = 0;
    if (ioctl(use.fd, FIONREAD, &count) != 0)
        throw systemError("reading the input count", errno);
    return count < 0 ? 0 : static_cast<std::size_t>(count);
}

std::size_t PosixSerialPort::read(std::uint8_t* buffer, std::size_t maxBytes) {
    return readWithin(buffer, maxBytes, -1);
}

std::size_t PosixSerialPort::readFor(std::uint8_t* buffer, std::size_t maxBytes,
                                     std::chrono::milliseconds timeout) {
    auto ms = timeout.count();
    if (ms < 0)
        ms = 0;
    if (ms > 0x7fffffff)
        ms = 0x7fffffff;
    return readWithin(buffer, maxBytes, static_cast<int>(ms));
}

std::size_t PosixSerialPort::readWithin(std::uint8_t* buffer, std::size_t maxBytes, int timeoutMs) {
    Use use(*this);
    if (maxBytes == 0)
        return 0;
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    while (true) {
        int wait = -1;
        if (timeoutMs >= 0) {
            // Rounded up: a wait rounded down to 0 ms while time is left would spin on poll().
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            wait = left.count() < 0 ? 0 : static_cast<int>(left.count());
        }
        pollfd fds[2] = {{use.fd, POLLIN, 0}, {use.wake, POLLIN, 0}};
        int ready = poll(fds, 2, wait);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            throw systemError("waiting for input", errno);
        }
        if (fds[1].revents != 0)
            throw PortClosedError("the port was closed");
        if (ready == 0)
            return 0;
        if (fds[0].revents & POLLIN) {
            ssize_t got = ::read(use.fd, buffer, maxBytes);
            if (got > 0)
                return static_cast<std::size_t>(got);
            if (got == 0)
                throw SerialError("the device disconnected", EIO, errnoText(EIO));
            if (errno == EAGAIN || errno == EINTR)
                continue;
            throw systemError("reading from the port", errno);
        }
        if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            throw SerialError("the device disconnected", EIO, errnoText(EIO));
        }
    }
}

void PosixSerialPort::write(const std::uint8_t* data, std::size_t size) {
    Use use(*this);
    std::size_t done = 0;
    while (done < size) {
        ssize_t put = ::write(use.fd, data + done, size - done);
        if (put > 0) {
            done += static_cast<std::size_t>(put);
            continue;
        }
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0 && errno != EAGAIN)
            throw systemError("writing to the port", errno);
        pollfd fds[2] = {{use.fd, POLLOUT, 0}, {use.wake, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            throw systemError("waiting to write", errno);
        if (fds[1].revents != 0)
            throw PortClosedError("the port was closed");
        if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            throw SerialError("the device disconnected", EIO, errnoText(EIO));
        }
    }
}

void PosixSerialPort::setBaud(unsigned baud) {
    Use use(*this);
    applyBaud(use.fd, baud);
}

void PosixSerialPort::applyBaud(int fd, unsigned baud) {
    termios tio{};
    if (tcgetattr(fd, &tio) != 0)
        throw systemError("reading the line settings", errno);
    if (auto speed = standardSpeed(baud)) {
        cfsetispeed(&tio, *speed);
        cfsetospeed(&tio, *speed);
        if (tcsetattr(fd, TCSANOW, &tio) != 0)
            throw systemError("setting the baud rate", errno);
        return;
    }
#if defined(__linux__)
    if (!setLinuxCustomBaud(fd, baud))
        throw systemError("setting the baud rate", errno);
#elif defined(__APPLE__)
    speed_t speed = baud;
    if (ioctl(fd, IOSSIOSPEED, &speed) != 0)
        throw systemError("setting the baud rate", errno);
#else
    throw SerialError("unsupported baud rate " + std::to_string(baud), EINVAL, errnoText(EINVAL));
#endif
}

namespace {

/// One modem-line ioctl; false when the device has no modem lines.
bool modemLineCall(int fd, unsigned long request, int& lines) {
    if (ioctl(fd, request, &lines) == 0)
        return true;
    if (errno == ENOTTY || errno == EINVAL)
        return false;
    throw systemError("setting the modem lines", errno);
}

}  // namespace

bool PosixSerialPort::setModemLines(bool dtr, bool rts) {
    Use use(*this);
    int lines = 0;
    if (!modemLineCall(use.fd, TIOCMGET, lines))
        return false;
    lines = (lines & ~(TIOCM_DTR | TIOCM_RTS)) | (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
    return modemLineCall(use.fd, TIOCMSET, lines);  // both lines change at once
}

bool PosixSerialPort::setDtr(bool on) {
    Use use(*this);
    int line = TIOCM_DTR;
    return modemLineCall(use.fd, on ? TIOCMBIS : TIOCMBIC, line);
}

bool PosixSerialPort::setRts(bool on) {
    Use use(*this);
    int line = TIOCM_RTS;
    return modemLineCall(use.fd, on ? TIOCMBIS : TIOCMBIC, line);
}

void PosixSerialPort::discardInput() {
    Use use(*this);
    tcflush(use.fd, TCIFLUSH);
}

std::unique_ptr<SerialPort> makeSerialPort() {
    return std::make_unique<PosixSerialPort>();
}

}  // namespace vexlo::serial
