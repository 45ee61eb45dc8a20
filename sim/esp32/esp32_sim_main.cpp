// vexlo-esp32-sim: an ESP32 waiting in its ROM serial loader, on a pseudo-terminal.
//
// The board can be swapped while the pseudo-terminal stays, as on a fixture whose USB adapter
// stays plugged in: through a control file, "out" takes it out (nothing answers) and "in" puts a
// new one in (a new MAC, fresh eFuses, an erased flash, the ROM at 115200 baud).
//
// Prints the device path of the pseudo-terminal as its first line, then serves the ROM
// protocol until SIGTERM/SIGINT. A pty has no modem lines, so the chip is always in download
// mode and nothing on the line resets it: like a real chip it keeps its state, a running
// flasher stub and the baud rate last set, while hosts close and open the port. SIGUSR2 presses
// its reset button: the ROM loader afresh at 115200 baud, with its boot text. With pacing (the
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

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>

#include "app/program_version.h"
#include "esp32/esp32_registers.h"
#include "esp32/loader_packet.h"
#include "esp32/slip_framing.h"
#include "loader_input.h"
#include "peer_baud.h"
#include "serial/port_announcement.h"
#include "sim_board.h"
#include "sim_options.h"
#include "sim_stats.h"
#include "simulated_rom.h"
#include "simulated_stub.h"
#include "swap_control.h"

namespace {

using namespace vexlo::sim;
using vexlo::flashing::LoaderOp;
using vexlo::flashing::LoaderRequest;
using Clock = std::chrono::steady_clock;

volatile std::sig_atomic_t stopRequested = 0;
volatile std::sig_atomic_t resetRequested = 0;

void onSignal(int) {
    stopRequested = 1;
}

void onResetButton(int) {
    resetRequested = 1;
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

    // The board in the socket; none while one is taken out.
    std::unique_ptr<SimBoard> board;
    SimStats statsWithoutBoard;               // the counters while no board is in
    std::vector<std::uint8_t> flashTakenOut;  // what the last board taken out left in its flash
    std::string lastMac = options.mac;
    if (!options.empty) {
        board = std::make_unique<SimBoard>(options);
        board->rom().stats().boardWrites.push_back(0);
    }
    auto currentStats = [&]() -> SimStats& {
        return board ? board->rom().stats() : statsWithoutBoard;
    };
    std::optional<SwapControl> control;
    if (!options.controlFile.empty())
        control.emplace(options.controlFile);
    FaultPlan faults(options.faults);
    currentStats().save(options.statsFile);
    // Ready: the board and its files are in place.
    std::cout << name << std::endl;

    // What the chip does after a reset: the ROM prints its boot text and, with IO0 low, waits
    // in its loader; a board running its firmware boots from flash (boot:0x13), the second-stage
    // bootloader and the firmware print their lines, and nothing reads the loader's frames.
    bool firmwareRunning = false;
    auto boot = [&](const char* reset) {
        if (options.silent)
            return;
        firmwareRunning = options.firmware;
        std::string text = std::string("ets Jun  8 2016 00:22:57\r\n\r\nrst:") + reset;
        if (firmwareRunning) {
            text +=
                ",boot:0x13 (SPI_FAST_FLASH_BOOT)\r\n"
                "configsip: 0, SPIWP:0xee\r\n"
                "clk_drv:0x00,q_drv:0x00,d_drv:0x00,cs0_drv:0x00,hd_drv:0x00,wp_drv:0x00\r\n"
                "mode:DIO, clock div:2\r\n"
                "load:0x3fff0030,len:1184\r\n"
                "load:0x40078000,len:13132\r\n"
                "load:0x40080400,len:3036\r\n"
                "entry 0x400805e4\r\n"
                "I (29) boot: ESP-IDF v4.4.7 2nd stage bootloader\r\n"
                "I (520) cpu_start: Starting scheduler on PRO CPU.\r\n"
                "\r\nGrbl 1.3a ['$' for help]\r\n";
        } else {
            text +=
                ",boot:0x3 (DOWNLOAD_BOOT(UART0/UART1/SDIO_REI_REO_V2))\r\n"
                "waiting for download\r\n";
        }
        writeAll(master, {text.begin(), text.end()});
    };
    // Power just applied: the chip takes a while to start, and the bytes sent meanwhile wait
    // for its loader (in the adapter and the UART), which then reads them all.
    std::optional<Clock::time_point> startingUntil;
    // Each piece with the rate the host sent it at.
    std::vector<std::pair<unsigned, std::vector<std::uint8_t>>> startQueue;
    bool vanished = false;
    auto powerOn = [&] {
        if (options.bootDelayMs == 0) {
            boot("0x1 (POWERON_RESET)");
            return;
        }
        startQueue.clear();
        startingUntil = Clock::now() + std::chrono::milliseconds(options.bootDelayMs);
    };

    LoaderInput input;
    const auto started = Clock::now();
    auto rxFree = started;  // when the line has delivered every byte received so far
    auto txFree = started;  // when the line has sent every byte written so far
    unsigned responsesSent = 0;
    bool statsDirty = false;
    std::uint8_t buffer[8192];

    if (board && options.stubAtBaud) {
        // Left by another tool in the flasher stub, at that rate, long ago.
        board->stub() =
            std::make_unique<SimulatedStub>(board->options(), board->rom(), board->flash());
        board->rom().autobaud(*options.stubAtBaud);
    } else if (board) {
        powerOn();
    }

    // Both serve the board in the socket.
    auto sendPaced = [&](const std::vector<std::uint8_t>& frame, Clock::time_point ready) {
        const unsigned baud = board->rom().baud();
        txFree = std::max(ready, txFree) + lineTime(frame.size(), baud);
        if (options.pacing)
            sleepUntil(txFree);
        writeAll(master, frame);
        currentStats().txBytes += frame.size();
        currentStats().lineSeconds += frame.size() * 10.0 / baud;
        statsDirty = true;
    };
    // Sends the READ_FLASH packets that the flow control lets out, from `notBefore` on (when
    // the answer or the acknowledgement that lets them out is through). The stub reads the next
    // sector while its UART's 128-byte FIFO still empties. The schedule is the model's, so a
    // late wake-up of this process delays one write, not every packet after it.
    auto pumpRead = [&](Clock::time_point notBefore) {
        std::unique_ptr<SimulatedStub>& stub = board->stub();
        while (stub && stub->reading()) {
            auto packet = stub->nextReadPacket();
            if (!packet)
                return;
            const unsigned baud = board->rom().baud();
            const auto frame = vexlo::flashing::slipEncode(packet->bytes);
            const auto readStart = std::max(notBefore, txFree - lineTime(128, baud));
            sendPaced(frame, readStart + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(packet->readSeconds)));
            currentStats().readLineSeconds += frame.size() * 10.0 / baud;
        }
    };

    auto resetIfPressed = [&] {
        if (!resetRequested)
            return;
        resetRequested = 0;
        if (!board)
            return;  // no board in: no button to press
        std::cout << "rom: reset button pressed: the ROM loader afresh" << std::endl;
        board->stub().reset();
        board->rom().reset();
        input.reset();
        startingUntil.reset();
        startQueue.clear();
        boot("0x10 (RTCWDT_RTC_RESET)");
    };

    auto takeOut = [&] {
        if (!board)
            return;
        statsWithoutBoard = board->rom().stats();
        flashTakenOut = board->flash().read(0, board->flash().size());
        board.reset();  // saves its flash and eFuses
        input.reset();
        startingUntil.reset();
        startQueue.clear();
        std::cout << "socket: board taken out" << std::endl;
    };
    auto putIn = [&](const SwapCommand& command) {
        takeOut();
        SimOptions next = options;
        next.mac = command.mac ? *command.mac : nextMac(lastMac);
        next.fusesBurned = command.fusesBurned;
        next.efuseWriteProtected = command.efuseWriteProtected;
        next.stuckEfuseBit = command.stuckEfuseBit;
        next.staleEfuseWriteRegisters = false;
        next.stubAtBaud.reset();
        freshEfuses(next);  // refuses a malformed MAC before anything changes
        // A new chip: its own eFuses and, unless told otherwise, an erased flash.
        if (!next.efuseFile.empty())
            std::remove(next.efuseFile.c_str());
        if (!next.flashFile.empty())
            std::remove(next.flashFile.c_str());
        board = std::make_unique<SimBoard>(next);
        if (command.keepFlash && flashTakenOut.size() == board->flash().size()) {
            board->flash().program(0, flashTakenOut.data(), flashTakenOut.size());
            board->flash().save();
        }
        board->rom().stats() = statsWithoutBoard;
        board->rom().stats().boardWrites.push_back(0);
        lastMac = next.mac;
        input.reset();
        rxFree = txFree = Clock::now();
        std::cout << "socket: board " << next.mac << " put in" << std::endl;
        powerOn();
    };
    auto followControl = [&] {
        if (!control)
            return;
        for (const std::string& line : control->newLines()) {
            try {
                if (std::optional<SwapCommand> command = parseSwapCommand(line)) {
                    if (command->kind == SwapCommand::Kind::TakeOut)
                        takeOut();
                    else
                        putIn(*command);
                    currentStats().save(options.statsFile);
                }
            } catch (const std::exception& problem) {
                std::cerr << "vexlo-esp32-sim: control: " << problem.what() << std::endl;
            }
        }
    };

    // Serves bytes from the line; false once the chip vanished. Bytes a starting chip queued
    // were on the line long ago: their line time is spent.
    auto serve = [&](std::uint8_t* bytes, std::size_t got, unsigned hostBaud, bool queued) -> bool {
        SimulatedRom& rom = board->rom();
        std::unique_ptr<SimulatedStub>& stub = board->stub();
        SimStats& stats = rom.stats();
        if (!queued) {
            rxFree = std::max(rxFree, Clock::now()) + lineTime(got, rom.baud());
            stats.rxBytes += got;
            stats.lineSeconds += got * 10.0 / rom.baud();
            statsDirty = true;
        }
        if (options.silent || firmwareRunning)
            return true;  // the firmware does not read the loader's frames
        // Bytes sent at another baud rate reach the UART as garbage: to the stub, zero bytes
        // that never end a frame. The ROM detects the rate from a SYNC's 0x55 bytes.
        const bool offRate = hostBaud != 0 && !withinUartTolerance(hostBaud, rom.baud());
        if (stub && offRate)
            std::fill(bytes, bytes + got, 0);
        input.feed(bytes, got, stub.get());

        while (auto event = input.next(stub.get())) {
            if (event->kind == SimulatedStub::Input::Kind::ReadEnded) {
                sendPaced(vexlo::flashing::slipEncode(event->digest), rxFree);
                continue;
            }
            if (event->kind == SimulatedStub::Input::Kind::ReadContinues) {
                pumpRead(rxFree);
                continue;
            }
            const LoaderRequest& request = event->request;
            const bool sync =
                request.op == static_cast<std::uint8_t>(vexlo::flashing::LoaderOp::Sync);
            if (!stub && offRate) {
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
                const std::size_t wire =
                    vexlo::flashing::slipEncode(vexlo::flashing::encodeRequest(request)).size();
                stats.uploadSeconds += wire * 10.0 / rom.baud();
            }
            const bool writeBegins =
                request.op == static_cast<std::uint8_t>(LoaderOp::FlashBegin) ||
                request.op == static_cast<std::uint8_t>(LoaderOp::FlashDeflBegin);
            if (writeBegins && !outcome.responses.empty() && outcome.responses[0].status == 0 &&
                !stats.boardWrites.empty()) {
                ++stats.boardWrites.back();
            }
            if (outcome.vanish) {
                std::cout << "rom: vanishing mid-transfer" << std::endl;
                stats.save(options.statsFile);
                vanished = true;
                return false;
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
                    vanished = true;
                    return false;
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
            txFree = std::max(txFree, chipFree);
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
                stub = std::make_unique<SimulatedStub>(board->options(), rom, board->flash());
                const auto greeting = vexlo::flashing::slipEncode({'O', 'H', 'A', 'I'});
                if (options.pacing)
                    sleepUntil(std::max(chipFree, Clock::now()) +
                               lineTime(greeting.size(), rom.baud()));
                writeAll(master, greeting);
                stats.txBytes += greeting.size();
                stats.lineSeconds += greeting.size() * 10.0 / rom.baud();
                stats.uploadSeconds += greeting.size() * 10.0 / rom.baud();
            }
            pumpRead(txFree);
        }
        return true;
    };

    while (!stopRequested) {
        const int wait = startingUntil ? static_cast<int>(std::clamp<long long>(
                                             std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 *startingUntil - Clock::now())
                                                     .count() +
                                                 1,
                                             0, 100))
                                       : 100;
        pollfd in{master, POLLIN, 0};
        const int ready = ::poll(&in, 1, wait);
        // A press or a swap signalled before bytes were sent is seen before they are read.
        resetIfPressed();
        followControl();
        if (startingUntil && Clock::now() >= *startingUntil) {
            startingUntil.reset();
            boot("0x1 (POWERON_RESET)");
            if (board && !startQueue.empty()) {
                std::vector<std::pair<unsigned, std::vector<std::uint8_t>>> queue;
                queue.swap(startQueue);
                bool gone = false;
                for (auto& [baud, bytes] : queue) {
                    if (!serve(bytes.data(), bytes.size(), baud, true)) {
                        gone = true;
                        break;
                    }
                }
                if (gone)
                    break;
            }
        }
        if (ready <= 0) {
            if (statsDirty) {
                currentStats().save(options.statsFile);
                statsDirty = false;
            }
            continue;
        }
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got <= 0)
            continue;  // EIO while no host has the line open
        if (!board)
            continue;  // nothing in the socket hears it
        if (startingUntil) {
            // Still starting: the bytes wait in the adapter and the UART until the ROM reads.
            const auto now = Clock::now();
            rxFree = std::max(rxFree, now) + lineTime(got, board->rom().baud());
            board->rom().stats().rxBytes += got;
            board->rom().stats().lineSeconds += got * 10.0 / board->rom().baud();
            startQueue.emplace_back(peerBaud(master),
                                    std::vector<std::uint8_t>(buffer, buffer + got));
            continue;
        }
        if (!serve(buffer, static_cast<std::size_t>(got), peerBaud(master), false))
            break;
    }
    if (vanished) {
        ::close(master);
        ::close(slave);
        return 0;
    }
    if (board)
        board->save();
    currentStats().save(options.statsFile);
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
    struct sigaction resetAction {};
    resetAction.sa_handler = onResetButton;
    sigaction(SIGUSR2, &resetAction, nullptr);
    signal(SIGPIPE, SIG_IGN);
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::cout << simUsage() << faultUsage() << swapUsage();
        return 0;
    }
    try {
        return run(parseSimOptions(argc, argv));
    } catch (const std::exception& error) {
        std::cerr << "vexlo-esp32-sim: " << error.what() << "\n" << simUsage();
        return 2;
    }
}
