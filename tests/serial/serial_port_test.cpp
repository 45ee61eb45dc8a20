/*
 * Exercises the serial port object against the slave side of a pseudo-terminal while the test
 * holds the other end through PtyPair, so no hardware is needed. The usual path is to make the
 * pair, open the slave path, then move bytes or break the link and check what the port reports.
 * Reads that are meant to block run on a second thread and hand their outcome back through a
 * future. The refusal test forks instead, because a process that gives up root with setuid cannot
 * take it back.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <future>
#include <thread>

#include "pty_pair.h"
#include "serial/port_access.h"
#include "serial/serial_port.h"

using namespace std::chrono_literals;
using vexlo::serial::makeSerialPort;
using vexlo::serial::PortClosedError;
using vexlo::serial::SerialError;
using vexlo::testing::PtyPair;

namespace {

// Gathers bytes until at least `count` have come or 10 s pass with none. Bytes can arrive in
// pieces, hence the loop; a read is not cut down to what is still wanted, so the text may be
// longer than `count`. A short text makes the caller's comparison fail.
std::string readText(vexlo::serial::SerialPort& port, std::size_t count) {
    std::string text;
    std::uint8_t buffer[64];
    while (text.size() < count) {
        std::size_t got = port.readFor(buffer, sizeof buffer, 10s);
        if (got == 0)
            break;
        text.append(reinterpret_cast<char*>(buffer), got);
    }
    return text;
}

}  // namespace

TEST(SerialPort, OpensAPseudoTerminalAndMovesBytesBothWays) {
    PtyPair pty;
    auto port = makeSerialPort();
    EXPECT_FALSE(port->isOpen());
    port->open(pty.slavePath(), 115200);
    EXPECT_TRUE(port->isOpen());
    EXPECT_FALSE(port->setModemLines(true, true));  // a pty has no modem lines

    // A terminal's default output processing turns \n into \r\n, so these 7 bytes arrive unchanged
    // only with that processing off. 0x01 and 0xFF add a control byte and a byte with all bits
    // set.
    const std::string sent = "$$\n?\n\x01\xff";
    port->write(reinterpret_cast<const std::uint8_t*>(sent.data()), sent.size());
    EXPECT_EQ(pty.receive(sent.size()), sent);

    // In this direction input processing could turn \r into \n, or hold back the 0x80 because no
    // line end follows it.
    pty.send("ok\r\n\x80");
    EXPECT_EQ(readText(*port, 5), "ok\r\n\x80");

    port->close();
    EXPECT_FALSE(port->isOpen());
    port->close();  // twice is fine
}

TEST(SerialPort, CountsWaitingBytesAndDiscardsThem) {
    PtyPair pty;
    auto port = makeSerialPort();
    port->open(pty.slavePath(), 115200);
    pty.send("0123456789");
    // Bytes sent from the master side may take a moment to be counted, so this polls up to 500
    // times with 10 ms between, about 5 s, before the exact check.
    for (int i = 0; i < 500 && port->bytesWaiting() < 10; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(port->bytesWaiting(), 10u);

    std::uint8_t buffer[4];
    // A read takes no more than the buffer holds: 4 of the 10 bytes, which leaves 6 for
    // discardInput to drop.
    EXPECT_EQ(port->read(buffer, sizeof buffer), 4u);
    EXPECT_EQ(port->bytesWaiting(), 6u);
    port->discardInput();
    EXPECT_EQ(port->bytesWaiting(), 0u);
}

TEST(SerialPort, ReadForAnswersZeroWhenNothingArrives) {
    PtyPair pty;
    auto port = makeSerialPort();
    port->open(pty.slavePath(), 115200);
    std::uint8_t buffer[8];
    EXPECT_EQ(port->readFor(buffer, sizeof buffer, 50ms), 0u);
    // A zero timeout has to act as a plain poll, not as a wait without end.
    EXPECT_EQ(port->readFor(buffer, sizeof buffer, 0ms), 0u);
}

TEST(SerialPort, CloseFromAnotherThreadReleasesABlockedRead) {
    PtyPair pty;
    auto port = makeSerialPort();
    port->open(pty.slavePath(), 115200);
    std::atomic<bool> started{false};
    // std::launch::async forces a real thread; a deferred task would not start before get(), and
    // the loop on `started` would never end. Each outcome comes back as text, so a failed
    // comparison shows which one happened.
    auto reader = std::async(std::launch::async, [&] {
        std::uint8_t buffer[16];
        started = true;
        try {
            port->read(buffer, sizeof buffer);
            return std::string("returned data");
        } catch (const PortClosedError&) {
            return std::string("closed");
        } catch (const SerialError& error) {
            return std::string("error: ") + error.what();
        }
    });
    while (!started)
        std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(50ms);  // let it block in the read
    port->close();
    ASSERT_EQ(reader.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(reader.get(), "closed");
}

TEST(SerialPort, AVanishedDeviceEndsTheReadWithAnError) {
    PtyPair pty;
    auto port = makeSerialPort();
    port->open(pty.slavePath(), 115200);
    auto reader = std::async(std::launch::async, [&] {
        std::uint8_t buffer[16];
        try {
            // A read may return data before the master goes, so reading repeats until it throws.
            // True stands for a device error, false for a port reported as closed although nobody
            // called close().
            while (true)
                port->read(buffer, sizeof buffer);
        } catch (const PortClosedError&) {
            return false;
        } catch (const SerialError&) {
            return true;
        }
    });
    std::this_thread::sleep_for(50ms);
    pty.closeMaster();
    ASSERT_EQ(reader.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(reader.get());
    EXPECT_TRUE(port->isOpen());  // the port stays open until its owner closes it
    port->close();
}

TEST(SerialPort, OpenFailuresCarryTheSystemError) {
    auto port = makeSerialPort();
    try {
        port->open("/dev/vexlo-no-such-port", 115200);
        FAIL() << "opened a missing device";
    } catch (const SerialError& error) {
        EXPECT_EQ(error.errorNumber(), ENOENT);
        EXPECT_NE(std::string(error.what()).find("/dev/vexlo-no-such-port"), std::string::npos);
    }
    EXPECT_FALSE(port->isOpen());
    // /dev/null exists, so unlike the missing path above it tests a file that is there but cannot
    // be set up as a terminal.
    EXPECT_THROW(port->open("/dev/null", 115200), SerialError);  // no terminal
    EXPECT_FALSE(port->isOpen());

    std::uint8_t byte = 0;
    EXPECT_THROW(port->write(&byte, 1), SerialError);
    EXPECT_THROW(port->read(&byte, 1), PortClosedError);
}

// A port refused for lack of rights says how to get them; other failures say nothing of rights.
TEST(SerialPort, APortRefusedForLackOfRightsSaysHowToGetThem) {
    using vexlo::serial::isAccessDenied;
    using vexlo::serial::withAccessAdvice;
    EXPECT_TRUE(isAccessDenied(EACCES));
    EXPECT_TRUE(isAccessDenied(EPERM));
    for (int other : {0, ENOENT, EBUSY, ENOTTY, EIO}) {
        EXPECT_FALSE(isAccessDenied(other)) << other;
        EXPECT_EQ(withAccessAdvice("could not open port X", other), "could not open port X");
    }

    // Root opens anything: the refusal is met by a child process that gives up root first, or
    // by this user on a port without even the owner's rights.
    PtyPair pty;
    ASSERT_EQ(chmod(pty.slavePath().c_str(), getuid() == 0 ? 0600 : 0000), 0);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    // The child reports through the pipe, as a gtest failure recorded in its own copy of the
    // process would not reach the parent. It leaves by _exit so that exit handlers and inherited
    // stdio buffers are not run or flushed a second time.
    if (child == 0) {
        close(pipeFds[0]);
        std::string message = "could not become another user";
        // A user other than root skips setuid, since mode 0000 already shuts out the owner; root
        // must first become uid 65534, which mode 0600 shuts out.
        if (getuid() != 0 || setuid(65534) == 0) {
            message = "opened";
            try {
                makeSerialPort()->open(pty.slavePath(), 115200);
            } catch (const SerialError& error) {
                message = std::to_string(error.errorNumber()) + " " + error.what();
            }
        }
        const ssize_t written = write(pipeFds[1], message.data(), message.size());
        _exit(written == static_cast<ssize_t>(message.size()) ? 0 : 1);
    }
    // While the parent holds its own write end, the loop below cannot see end of file, even after
    // the child has gone.
    close(pipeFds[1]);
    std::string message;
    char buffer[256];
    for (ssize_t got; (got = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        message.append(buffer, static_cast<std::size_t>(got));
    close(pipeFds[0]);
    waitpid(child, nullptr, 0);
    // rfind from position 0 can match only at the start, so a result of 0 means the message has
    // this prefix. EACCES is 13 on Linux, so it begins "13 could not open port"; "opened" or an
    // empty message gives npos.
    EXPECT_EQ(message.rfind(std::to_string(EACCES) + " could not open port " + pty.slavePath(), 0),
              0u)
        << message;
    EXPECT_NE(message.find("dialout group (sudo usermod -aG dialout $USER), then log out and in"),
              std::string::npos)
        << message;
}

TEST(SerialPort, APortHeldByAnotherObjectIsRefusedAndFreeAfterClose) {
    PtyPair pty;
    auto first = makeSerialPort();
    auto second = makeSerialPort();
    first->open(pty.slavePath(), 115200);
    // Both objects belong to one process and one user, so file rights cannot cause this refusal;
    // the first open has to claim the port.
    EXPECT_THROW(second->open(pty.slavePath(), 115200), SerialError);
    EXPECT_FALSE(second->isOpen());
    first->close();
    second->open(pty.slavePath(), 115200);
    EXPECT_TRUE(second->isOpen());
}

TEST(SerialPort, SetsStandardAndHighBaudRates) {
    PtyPair pty;
    auto port = makeSerialPort();
    port->open(pty.slavePath(), 9600);
    // Linux has no termios speed constant for 250000, unlike the other rates here. The loop asks
    // only that setBaud does not throw; the rate is not read back.
    for (unsigned baud : {115200u, 230400u, 460800u, 921600u, 1500000u, 250000u}) {
        EXPECT_NO_THROW(port->setBaud(baud)) << baud;
    }
    port->close();
    port->open(pty.slavePath(), 921600);
    EXPECT_TRUE(port->isOpen());
}
