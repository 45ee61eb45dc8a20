// vexlo-esp32-sim: an ESP32 waiting in its ROM serial loader, on a pseudo-terminal.
//
// Prints the device path of the pseudo-terminal as its first line, then serves the ROM
// protocol until SIGTERM/SIGINT. A pty has no modem lines, so the chip is always in download
// mode, and a SYNC while the flasher stub runs stands for a reset into it. With pacing (the
// default) every byte takes its time on the line at the current baud (10 bit times) and the chip
// takes its time for flash work: 45 ms per 4 KB sector erase, 150 ms per 64 KB block erased at
// once, 0.7 ms per 256-byte page program, 1.6 ms per 4 KB read for an MD5. The counters and these
// modelled times go to the --stats file.
//
// The ROM runs one program from RAM: Espressif's ESP32 flasher stub, checked by its segments'
// addresses and sizes and its entry point. It greets with "OHAI" and from then on the stub
// answers, with its own commands and its pipelined timing (see simulated_stub.h).
//
// The flash's JEDEC ID is read the way the real ROM allows it without a flasher stub: after
// SPI_ATTACH, the host drives a user command on SPI1 through its registers (MOSI/MISO bit
// lengths, USER with the command and read phases, USER2 with 8 command bits of 0x9F, then the
// USR bit of CMD, polled until it clears) and reads the 24-bit answer from W0. Without
// SPI_ATTACH the controller is not connected to the flash and W0 stays 0.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <stdexcept>

#include "app/program_version.h"
#include "esp32/esp32_registers.h"
#include "esp32/loader_packet.h"
#include "esp32/slip_framing.h"
#include "peer_baud.h"
#include "serial/port_announcement.h"
#include "sim_efuses.h"
#include "sim_flash.h"
#include "sim_options.h"
#include "sim_stats.h"
#include "simulated_rom.h"
#include "simulated_stub.h"

namespace {

using namespace vexlo::sim;
using vexlo::flashing::LoaderOp;
using vexlo::flashing::LoaderRequest;
using vexlo::flashing::SlipDecoder;
using vexlo::flashing::SlipEvent;
using Clock = std::chrono::steady_clock;

volatile std::sig_atomic_t stopRequested = 0;

void onSignal(int) {
    stopRequested = 1;
}

void sleepUntil(Clock::time_point deadline) {
    while (!stopRequested) {
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero())
            return;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        timespec span{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        nanosleep(&span, nullptr);
    }
}

Clock::duration lineTime(std::size_t bytes, unsigned baud) {
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(bytes) * 10.0 / baud));
}

std::array<std::uint32_t, 7> freshEfuses(const SimOptions& options) {
    unsigned mac[6] = {};
    if (std::sscanf(options.mac.c_str(), "%x:%x:%x:%x:%x:%x", &mac[0], &mac[1], &mac[2], &mac[3],
                    &mac[4], &mac[5]) != 6) {
        throw std::runtime_error("--mac: give six hex bytes separated by colons");
    }
    std::array<std::uint32_t, 7> words{};
    words[1] = (mac[2] << 24) | (mac[3] << 16) | (mac[4] << 8) | mac[5];
    words[2] = (mac[0] << 8) | mac[1];
    words[3] = (1u << 9) | (1u << 15);      // package D0WD, revision 1 fuse
    words[4] = SimulatedRom::kTypicalCk8m;  // 8 MHz RC clock calibration
    words[5] = 1u << 20;                    // revision 2 fuse (with APB_CTL_DATE: revision 3)
    return words;
}

/// Whether a UART at `chipBaud` reads bytes sent at `hostBaud`: a few per cent apart still
/// samples every bit of a 10-bit character within its cell.
bool withinUartTolerance(unsigned hostBaud, unsigned chipBaud) {
    const double ratio = static_cast<double>(hostBaud) / chipBaud;
    return ratio > 0.975 && ratio < 1.025;
}

/// Writes all bytes to the master within a second; drops them when nobody reads.
void writeAll(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(1);
    while (done < bytes.size() && Clock::now() < deadline) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote > 0) {
            done += static_cast<std::size_t>(wrote);
        } else if (wrote < 0 && errno != EAGAIN && errno != EINTR) {
            return;
        } else {
            pollfd out{fd, POLLOUT, 0};
            ::poll(&out, 1, 50);
        }
    }
}

/// Spoils a response frame in one of the ways a bad line does.
void corrupt(std::vector<std::uint8_t>& frame, unsigned count) {
    switch (count % 3) {
        case 0:
            frame.insert(frame.begin() + 1, {0xDB, 0x00});
            break;  // bad escape
        case 1:
            frame[1] ^= 0x01;
            break;  // direction byte
        default:
            frame.erase(frame.begin() + 3, frame.begin() + 5);
            break;  // bytes lost
    }
}

int run(const SimOptions& options) {
    int master = -1, slave = -1;
    char name[256];
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        throw std::runtime_error("openpty failed");
    }
    termios settings{};
    tcgetattr(slave, &settings);
    cfmakeraw(&settings);
    cfsetspeed(&settings, B115200);
    tcsetattr(slave, TCSANOW, &settings);
    // Our own slave descriptor stays open, so the line survives hosts that come and go.
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);

    const vexlo::serial::PortAnnouncement announcement(name, "simulated ESP32");
    std::cout << name << std::endl;

    SimFlash flash(options.flashSize, options.flashFile, options.forgetfulFlash);
    auto fresh = freshEfuses(options);
    SimEfuses efuses(options.efuseFile, options.crystalMhz, fresh);
    if (options.fusesBurned)
        efuses.cells()[4] |= vexlo::flashing::esp32::kFlashVoltageBits;
    if (options.efuseWriteProtected) {
        efuses.cells()[0] |= vexlo::flashing::esp32::kWrDisFlashVoltage;
    }
    if (options.fusesBurned || options.efuseWriteProtected)
        efuses.save();
    if (options.stuckEfuseBit)
        efuses.setStuckBit(*options.stuckEfuseBit);
    if (options.staleEfuseWriteRegisters)
        efuses.fillWriteRegisters(0xA5A5A5A5);
    efuses.setCommandTime(std::chrono::milliseconds(options.efuseBusyMs));
    efuses.latch();
    SimulatedRom rom(options, flash, efuses);
    FaultPlan faults(options.faults);
    SimStats& stats = rom.stats();
    stats.save(options.statsFile);

    if (!options.silent) {
        const std::string boot =
            "ets Jun  8 2016 00:22:57\r\n\r\nrst:0x1 (POWERON_RESET),boot:0x3 "
            "(DOWNLOAD_BOOT(UART0/UART1/SDIO_REI_REO_V2))\r\nwaiting for download\r\n";
        writeAll(master, {boot.begin(), boot.end()});
    }

    SlipDecoder decoder;
    const auto started = Clock::now();
    auto rxFree = started;                // when the line has delivered every byte received so far
    std::unique_ptr<SimulatedStub> stub;  // once the ROM has started the flasher stub
    unsigned responsesSent = 0;
    bool statsDirty = false;
    std::uint8_t buffer[8192];

    while (!stopRequested) {
        pollfd in{master, POLLIN, 0};
        const int ready = ::poll(&in, 1, 100);
        if (ready <= 0) {
            if (statsDirty) {
                stats.save(options.statsFile);
                statsDirty = false;
            }
            continue;
        }
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got <= 0)
            continue;  // EIO while no host has the line open
        const auto now = Clock::now();
        rxFree = std::max(rxFree, now) + lineTime(got, rom.baud());
        stats.rxBytes += got;
        stats.lineSeconds += got * 10.0 / rom.baud();
        statsDirty = true;
        if (options.silent)
            continue;
        decoder.feed(buffer, static_cast<std::size_t>(got));

        while (auto event = decoder.next()) {
            if (event->kind != SlipEvent::Kind::Frame)
                continue;  // a broken frame is ignored
            LoaderRequest request;
            if (vexlo::flashing::decodeRequest(event->bytes, request))
                continue;
            // A frame sent at another baud rate reaches the UART as garbage, except a SYNC,
            // from whose 0x55 bytes the ROM detects the rate.
            const unsigned hostBaud = peerBaud(master);
            const bool sync =
                request.op == static_cast<std::uint8_t>(vexlo::flashing::LoaderOp::Sync);
            if (stub && sync) {
                // A host resets the chip through the modem lines before it syncs; a pty has
                // none, so a SYNC to the stub stands for that reset: the ROM loader again.
                std::cout << "rom: reset into the loader" << std::endl;
                stub.reset();
                rom.reset();
            }
            if (hostBaud != 0 && !withinUartTolerance(hostBaud, rom.baud())) {
                if (!sync)
                    continue;
                rom.autobaud(hostBaud);
            }
            // The chip acts on the request once its last byte is in, works for the modelled
            // time and sends its answer at the line's pace: one sleep covers all three, so that
            // a late wake-up of this process is paid once per request, not three times.
            const RomOutcome outcome =
                stub
                    ? stub->handle(request, std::chrono::duration<double>(rxFree - started).count())
                    : rom.handle(request);
            const std::size_t statusBytes =
                stub ? vexlo::flashing::kStubStatusBytes : vexlo::flashing::kRomStatusBytes;
            const bool upload = request.op >= static_cast<std::uint8_t>(LoaderOp::MemBegin) &&
                                request.op <= static_cast<std::uint8_t>(LoaderOp::MemData);
            if (upload) {
                const std::size_t wire = vexlo::flashing::slipEncode(event->bytes).size();
                stats.uploadSeconds += wire * 10.0 / rom.baud();
            }
            if (outcome.vanish) {
                std::cout << "rom: vanishing mid-transfer" << std::endl;
                stats.save(options.statsFile);
                ::close(master);
                ::close(slave);
                return 0;
            }
            std::vector<std::uint8_t> answer;
            for (const auto& response : outcome.responses) {
                auto frame = vexlo::flashing::slipEncode(
                    vexlo::flashing::encodeResponse(response, statusBytes));
                // Answers to SYNC are not counted: how many the host needs depends on its timing.
                if (!sync)
                    ++responsesSent;
                if (!sync && options.corruptAfter && responsesSent > *options.corruptAfter) {
                    corrupt(frame, responsesSent);
                }
                if (!faults.disturb(frame)) {
                    std::cout << "rom: vanishing (planned fault)" << std::endl;
                    stats.save(options.statsFile);
                    ::close(master);
                    ::close(slave);
                    return 0;
                }
                answer.insert(answer.end(), frame.begin(), frame.end());
            }
            auto chipFree =
                std::max(rxFree, Clock::now()) +
                std::chrono::duration_cast<Clock::duration>(
                    std::chrono::duration<double>(faults.busySeconds(outcome.busySeconds))) +
                lineTime(answer.size(), rom.baud());
            if (options.pacing)
                sleepUntil(chipFree);
            if (!answer.empty()) {
                writeAll(master, answer);
                stats.txBytes += answer.size();
                stats.lineSeconds += answer.size() * 10.0 / rom.baud();
                if (upload)
                    stats.uploadSeconds += answer.size() * 10.0 / rom.baud();
            }
            if (outcome.baudAfter)
                rom.autobaud(*outcome.baudAfter);
            if (outcome.startStub) {
                // The stub's one unsolicited frame: its greeting.
                stub = std::make_unique<SimulatedStub>(options, rom, flash);
                const auto greeting = vexlo::flashing::slipEncode({'O', 'H', 'A', 'I'});
                if (options.pacing)
                    sleepUntil(std::max(chipFree, Clock::now()) +
                               lineTime(greeting.size(), rom.baud()));
                writeAll(master, greeting);
                stats.txBytes += greeting.size();
                stats.lineSeconds += greeting.size() * 10.0 / rom.baud();
                stats.uploadSeconds += greeting.size() * 10.0 / rom.baud();
            }
        }
    }
    flash.save();
    efuses.save();
    stats.save(options.statsFile);
    ::close(master);
    ::close(slave);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (vexlo::app::printVersionIfAsked(argc, argv, "vexlo-esp32-sim"))
        return 0;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::cout << simUsage() << faultUsage();
        return 0;
    }
    try {
        return run(parseSimOptions(argc, argv));
    } catch (const std::exception& error) {
        std::cerr << "vexlo-esp32-sim: " << error.what() << "\n" << simUsage();
        return 2;
    }
}
