// vexlo-board-sim: an ESP32 Grbl controller board on a pseudo-terminal. It prints the device
// path as its first line of output, then answers on that device as the board's firmware does.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "board_faults.h"
#include "grbl_board.h"
#include "serial/port_announcement.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using vexlo::sim::BoardBehaviour;
using vexlo::sim::BoardSettings;
using vexlo::sim::GrblBoard;

const char* const kUsage =
    "usage: vexlo-board-sim [options]\n"
    "Prints the device path of a pseudo-terminal, then answers on it as an ESP32 Grbl board.\n"
    "  --settings FILE      settings listing to start with ($N=value lines)\n"
    "  --store FILE         write the listing to FILE at start and after every change\n"
    "  --wifi-store FILE    write the station name and password ([ESP100], [ESP101]) to\n"
    "                       FILE after every change: lines ssid=NAME and password=PASSWORD\n"
    "  --classic            classic Grbl 1.1: its 34 settings and error codes\n"
    "  --log FILE           append every received command line to FILE\n"
    "  --link PATH          keep a symbolic link PATH to the current device\n"
    "  --banner             print the start-up banner whenever the device is opened\n"
    "  --reset-on-open MS   reset when the device is opened, as boards with auto-reset do:\n"
    "                       input of the first MS milliseconds is lost, then the banner\n"
    "  --lf                 end reply lines with LF alone\n"
    "  --no-listing-ok      end the settings listing without ok\n"
    "  --old-ip-reply       answer [ESP111] with the address and LF alone, no ok\n"
    "  --high-bytes         put bytes above 0x7F into every reply line\n"
    "  --nul-bytes          put a NUL byte into every reply line (line noise)\n"
    "  --split N            hand replies out in pieces of at most N bytes\n"
    "  --small-buffer       128-byte input buffer that drops what overflows\n"
    "  --store-stall MS     time storing one setting takes (default 0, 40 with --small-buffer)\n"
    "  --connect-time MS    time [ESP115]ON takes to connect (default 1500)\n"
    "  --ip ADDRESS         station address once connected (default 192.168.1.57)\n"
    "  --wifi-fails         [ESP115]ON cannot connect and falls back to access point mode\n"
    "  --unplug-after N     vanish (close the device) after N received lines; SIGUSR1 too\n"
    "  --replug-after MS    come back that long after vanishing: new device, path printed\n"
    "seeded random faults of the output (the same seed replays the same faults):\n"
    "  --fault-seed N       seed of the faults below (default 0)\n"
    "  --noise-lines P      a line of garbage before an output piece, with chance P\n"
    "  --noise-bytes P      each output byte replaced by a random one, with chance P\n"
    "  --random-split N     output in pieces of random size, 1 to N bytes\n";

// Defaults stand for a board without any of the options. The optional fields keep "not given"
// apart from a given 0, and a negative unplugAfter means the board does not vanish by line count.
struct Options {
    std::optional<std::filesystem::path> settingsFile, storeFile, wifiStoreFile, logFile, linkPath;
    bool classic = false, banner = false, highBytes = false, nulBytes = false, smallBuffer = false;
    std::size_t split = 0;
    std::optional<milliseconds> storeStall;
    long unplugAfter = -1;
    std::optional<milliseconds> replugAfter;
    std::optional<milliseconds> resetOnOpen;
    BoardBehaviour behaviour;
    vexlo::sim::BoardFaultRates faults;
};

[[noreturn]] void usageError(const std::string& message) {
    std::fprintf(stderr, "vexlo-board-sim: %s\n%s", message.c_str(), kUsage);
    std::exit(2);
}

// Accepts a whole decimal number of 0 or more. The end pointer catches both an empty text and
// trailing characters, so "12x" is refused instead of being read as 12.
long numberArgument(const std::string& option, const char* text) {
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 0)
        usageError("bad number for " + option);
    return value;
}

// The range test is written as a negated "inside" test because strtod also accepts "nan", which
// fails both comparisons and is refused that way. 0 and 1 themselves are allowed.
double rateArgument(const std::string& option, const char* text) {
    char* end = nullptr;
    double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(value >= 0 && value <= 1))
        usageError("give " + option + " a chance from 0 to 1");
    return value;
}

Options parseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        // Takes the following argument as the value and advances the loop's own i, so the loop
        // does not read that value as an option. The pointer goes into argv and stays valid for
        // the whole run.
        auto next = [&]() -> const char* {
            if (i + 1 >= argc)
                usageError(option + " needs a value");
            return argv[++i];
        };
        if (option == "--help" || option == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (option == "--settings") {
            options.settingsFile = next();
        } else if (option == "--store") {
            options.storeFile = next();
        } else if (option == "--wifi-store") {
            options.wifiStoreFile = next();
        } else if (option == "--classic") {
            // Two places need the flag: main() picks the starting listing by options.classic, and
            // GrblBoard picks error codes and limits by behaviour.classic.
            options.classic = options.behaviour.classic = true;
        } else if (option == "--log") {
            options.logFile = next();
        } else if (option == "--link") {
            options.linkPath = next();
        } else if (option == "--banner") {
            options.banner = true;
        } else if (option == "--reset-on-open") {
            options.resetOnOpen = milliseconds(numberArgument(option, next()));
        } else if (option == "--lf") {
            options.behaviour.lfOnly = true;
        } else if (option == "--no-listing-ok") {
            options.behaviour.listingOk = false;
        } else if (option == "--old-ip-reply") {
            options.behaviour.oldIpReply = true;
        } else if (option == "--high-bytes") {
            options.highBytes = true;
        } else if (option == "--nul-bytes") {
            options.nulBytes = true;
        } else if (option == "--split") {
            options.split = static_cast<std::size_t>(numberArgument(option, next()));
        } else if (option == "--small-buffer") {
            options.smallBuffer = true;
        } else if (option == "--store-stall") {
            options.storeStall = milliseconds(numberArgument(option, next()));
        } else if (option == "--connect-time") {
            options.behaviour.connectTime = milliseconds(numberArgument(option, next()));
        } else if (option == "--ip") {
            options.behaviour.stationIp = next();
        } else if (option == "--wifi-fails") {
            options.behaviour.wifiFails = true;
        } else if (option == "--unplug-after") {
            options.unplugAfter = numberArgument(option, next());
        } else if (option == "--replug-after") {
            options.replugAfter = milliseconds(numberArgument(option, next()));
        } else if (option == "--fault-seed") {
            options.faults.seed = static_cast<std::uint64_t>(std::strtoull(next(), nullptr, 10));
        } else if (option == "--noise-lines") {
            options.faults.noiseLineRate = rateArgument(option, next());
        } else if (option == "--noise-bytes") {
            options.faults.byteNoiseRate = rateArgument(option, next());
        } else if (option == "--random-split") {
            options.faults.maxPiece = static_cast<std::size_t>(numberArgument(option, next()));
        } else {
            usageError("unknown option " + option);
        }
    }
    // Settled only after the loop, because --small-buffer may stand before or after --store-stall.
    // A given time wins even when it is 0; without one the stall is 40 ms with the small buffer
    // and 0 otherwise.
    options.behaviour.storeStall =
        options.storeStall.value_or(milliseconds(options.smallBuffer ? 40 : 0));
    return options;
}

// Carries signals into the poll loop: onSignal() writes to end 1, and the waits in Simulator watch
// end 0. This way a signal is handled between steps of the loop, not in the middle of one.
int signalPipe[2] = {-1, -1};

// Only passes the signal number on as one byte, since write() is among the few calls permitted in
// a handler. Closing the device or freeing memory here could interrupt the same work in the main
// loop.
void onSignal(int number) {
    char byte = static_cast<char>(number);
    [[maybe_unused]] auto written = write(signalPipe[1], &byte, 1);
}

/// The master side of the board's pseudo-terminal, and the link that names it.
class Device {
  public:
    explicit Device(std::optional<std::filesystem::path> link) : link_(std::move(link)) {}
    ~Device() { unplug(); }

    // Creates a new pseudo-terminal and returns the path of its slave side; the process exits when
    // none can be had. It overwrites fd_, so an earlier device must have been unplugged first.
    std::string plug() {
        // O_NONBLOCK is what ends the read loop in receive() once the input is drained, and what
        // makes the write in flushOutput() return when the terminal is full. Without it either
        // call could stop the whole loop.
        fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (fd_ < 0 || grantpt(fd_) != 0 || unlockpt(fd_) != 0) {
            std::perror("vexlo-board-sim: pseudo-terminal");
            std::exit(1);
        }
        std::string path = ptsname(fd_);
        // Raw from the start, so nothing is echoed or translated before a program opens it.
        int slave = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios tio{};
        if (slave >= 0 && tcgetattr(slave, &tio) == 0) {
            cfmakeraw(&tio);
            cfsetspeed(&tio, B115200);
            tcsetattr(slave, TCSANOW, &tio);
        }
        // With this descriptor closed nobody holds the slave side, so the master reports a hang-up
        // until a program opens the device. waitForOpen() relies on that.
        if (slave >= 0)
            close(slave);
        if (link_) {
            // The old link goes first because create_symlink fails on an existing path. Errors are
            // ignored: usually there is no old link to remove, and the board works without the
            // link as well.
            std::error_code ignored;
            std::filesystem::remove(*link_, ignored);
            std::filesystem::create_symlink(path, *link_, ignored);
        }
        announcement_.emplace(path, "simulated board");
        return path;
    }

    // May run more than once: the destructor calls it again after a simulated unplugging. The fd_
    // test then prevents a second close of a number that may since belong to another file.
    void unplug() {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
        announcement_.reset();
        if (link_) {
            std::error_code ignored;
            std::filesystem::remove(*link_, ignored);
        }
    }

    // Negative while the board is unplugged; the event loop uses this as its test for that state.
    int fd() const { return fd_; }

  private:
    int fd_ = -1;
    std::optional<std::filesystem::path> link_;
    std::optional<vexlo::serial::PortAnnouncement> announcement_;
};

// A single-threaded event loop around GrblBoard with three states: unplugged (no descriptor),
// plugged but not open (hungUp_), and connected. Bytes go from receive() through feed() into
// input_, processLines() turns whole lines into replies, queue() gives these a due time in
// pending_, and flushOutput() writes what is due. The board itself has no clock; its delays and
// busy times are played out here.
class Simulator {
  public:
    Simulator(Options options, BoardSettings settings)
        : options_(std::move(options)),
          board_(std::move(settings), options_.behaviour),
          device_(options_.linkPath),
          faults_(options_.faults) {
        if (options_.logFile)
            log_.open(*options_.logFile, std::ios::app);
        // Written before run() announces the device, so a program that waits for the path can
        // already read the starting listing.
        storeSettings();
    }

    // Returns 0 after a signal that ends the program and 1 when poll fails. Each pass first deals
    // with the unplugged and the closed state, so the code below them can count on an open device.
    int run() {
        announce(device_.plug());
        while (true) {
            if (device_.fd() < 0) {
                if (!waitUnplugged())
                    return 0;
                continue;
            }
            if (hungUp_) {
                if (!waitForOpen())
                    return 0;
                continue;
            }
            pollfd fds[2] = {{device_.fd(), POLLIN, 0}, {signalPipe[0], POLLIN, 0}};
            if (!pending_.empty() && connected_)
                fds[0].events |= POLLOUT;
            int ready = poll(fds, 2, timeout());
            // A signal can interrupt poll. The revents fields are still zero then, so this pass
            // does no input, and the next one finds the signal's byte in the pipe.
            if (ready < 0 && errno != EINTR)
                return 1;
            if (ready > 0 && fds[1].revents != 0 && !handleSignals())
                return 0;
            // SIGUSR1 may just have closed the device, which makes the events polled for it out of
            // date.
            if (device_.fd() < 0)
                continue;

            // A program may write and close at once, which gives POLLHUP together with POLLIN. Its
            // last input is read first; the hang-up counts only when nothing is left to read.
            hungUp_ = (fds[0].revents & POLLHUP) != 0 && (fds[0].revents & POLLIN) == 0;
            if (hungUp_) {
                if (connected_)
                    disconnect();
                continue;
            }
            if (!connected_)
                connect();
            if (fds[0].revents & POLLIN)
                receive();
            processLines();
            // processLines() may have unplugged the device. disconnect() emptied pending_ in that
            // case, so nothing is written to the closed descriptor.
            flushOutput();
        }
    }

  private:
    void announce(const std::string& path) {
        std::printf("%s\n", path.c_str());
        // Output to a pipe is fully buffered, so without the flush a parent process would wait for
        // the path in vain.
        std::fflush(stdout);
    }

    // Waits while the device is gone; false ends the program. Without --replug-after the wait has
    // no limit and only a signal ends it. Otherwise a timeout leads back here through run(), and
    // the time left is worked out anew.
    bool waitUnplugged() {
        int wait = -1;
        if (options_.replugAfter) {
            auto left = std::chrono::duration_cast<milliseconds>(replugAt_ - Clock::now()).count();
            if (left <= 0) {
                announce(device_.plug());
                // Nobody can have the new device open yet, so run() must go through waitForOpen(),
                // which calls connect() at the open.
                hungUp_ = true;
                return true;
            }
            wait = static_cast<int>(left);
        }
        pollfd fd{signalPipe[0], POLLIN, 0};
        if (poll(&fd, 1, wait) > 0)
            return handleSignals();
        return true;
    }

    /// Waits until a program opens the device. The master side reports a hang-up at once for as
    /// long as nobody has the device open, so poll cannot wait for the open itself: look again
    /// after a pause that grows while the device stays closed, up to a few milliseconds: an open
    /// is noticed at once for a program, and the wait costs next to no processor time.
    bool waitForOpen() {
        pollfd signals{signalPipe[0], POLLIN, 0};
        // The pause is a poll on the signal pipe, so a signal cuts it short.
        int ready = poll(&signals, 1, static_cast<int>(closedPause_.count()));
        if (ready > 0 && !handleSignals())
            return false;
        if (device_.fd() < 0)
            return true;
        pollfd device{device_.fd(), POLLIN, 0};
        if (poll(&device, 1, 0) < 0 && errno != EINTR)
            return false;
        hungUp_ = (device.revents & POLLHUP) != 0 && (device.revents & POLLIN) == 0;
        if (hungUp_) {
            // The pause runs 1, 2, 4, 8, 16 ms and stays at 16 until the device is opened.
            closedPause_ = std::min(closedPause_ * 2, kLongestClosedPause);
        } else {
            closedPause_ = milliseconds(1);
            connect();
        }
        return true;
    }

    // Returns false for a signal that ends the program, which is each one installed in main()
    // other than SIGUSR1. An empty pipe makes read return -1, so the loop is skipped and the
    // result is true.
    bool handleSignals() {
        char numbers[16];
        ssize_t count = read(signalPipe[0], numbers, sizeof numbers);
        for (ssize_t i = 0; i < count; ++i) {
            if (numbers[i] == SIGUSR1) {
                unplug();
            } else {
                return false;
            }
        }
        return true;
    }

    // Used for both SIGUSR1 and --unplug-after. A further SIGUSR1 while the board is away sets
    // replugAt_ again, so the waiting time starts over.
    void unplug() {
        device_.unplug();
        disconnect();
        if (options_.replugAfter)
            replugAt_ = Clock::now() + *options_.replugAfter;
    }

    // Begins a session with empty queues, so nothing from the previous program reaches this one.
    // board_ is left alone: settings, hold and network state outlast the connection.
    void connect() {
        connected_ = true;
        input_.clear();
        pending_.clear();
        busyUntil_ = Clock::now();
        // Without --reset-on-open this is the present moment, so feed() drops nothing. With 500 it
        // drops input for 500 ms, and the banner is queued with the same delay.
        resettingUntil_ = Clock::now() + options_.resetOnOpen.value_or(milliseconds(0));
        if (options_.resetOnOpen) {
            queue(*options_.resetOnOpen, board_.banner());
        } else if (options_.banner) {
            queue(milliseconds(0), board_.banner());
        }
    }

    // A half-received line and replies not yet sent are lost with the connection.
    void disconnect() {
        connected_ = false;
        input_.clear();
        pending_.clear();
    }

    // Milliseconds until the loop has something to do by itself: the first queued output falls
    // due, or the board is free for a line that already waits. -1 means only new input or a signal
    // matters.
    int timeout() const {
        std::optional<Clock::time_point> next;
        if (!pending_.empty())
            next = pending_.front().due;
        // Without this a line that arrived while the board was busy would lie in input_ until some
        // other event woke the loop.
        if (hasLine() && (!next || busyUntil_ < *next))
            next = busyUntil_;
        if (!next)
            return -1;
        auto left = std::chrono::duration_cast<milliseconds>(*next - Clock::now()).count();
        // The cast drops fractions, so one is added: with 2.7 ms left poll waits 3 ms. Waiting 2
        // would wake the loop before the time and send it round again for nothing.
        return left < 0 ? 0 : static_cast<int>(left + 1);
    }

    bool hasLine() const { return input_.find_first_of("\r\n") != std::string::npos; }

    void receive() {
        char buffer[1024];
        while (true) {
            ssize_t got = read(device_.fd(), buffer, sizeof buffer);
            if (got <= 0)
                return;
            for (ssize_t i = 0; i < got; ++i)
                feed(buffer[i]);
        }
    }

    // Takes one byte of input. Real-time characters are acted on and not stored, so "$?$" gives a
    // status report and leaves "$$" in the line. They come before the overflow check and therefore
    // still work when the small buffer is full.
    void feed(char c) {
        if (Clock::now() < resettingUntil_)
            return;  // the board is still starting up
        // Real-time commands act at once, wherever they stand in a line.
        switch (c) {
            case '?':
                logLine("?");
                queue(milliseconds(0), board_.statusReport());
                return;
            case '!':
                board_.feedHold();
                return;
            case '~':
                board_.cycleStart();
                return;
            // Grbl's soft reset, Ctrl-X. Lines still waiting are dropped, while replies already
            // queued go out ahead of the banner.
            case 0x18:
                input_.clear();
                queue(milliseconds(0), board_.banner());
                return;
            default:
                break;
        }
        if (options_.smallBuffer && input_.size() >= 128)
            return;  // overflow is lost
        input_ += c;
    }

    // Handles waiting lines until the board becomes busy. Later lines stay in input_ meanwhile,
    // which is how a slow store can fill the small buffer.
    void processLines() {
        while (Clock::now() >= busyUntil_ && device_.fd() >= 0) {
            // Either character ends a line, so "$X" sent with CR LF counts as two lines: "$X" and
            // an empty one, which is also logged, counted and answered.
            auto end = input_.find_first_of("\r\n");
            if (end == std::string::npos)
                return;
            std::string line = input_.substr(0, end);
            input_.erase(0, end + 1);
            logLine(line);
            ++linesReceived_;
            // With --unplug-after 3 the third line is in the log but gets no reply, like a cable
            // pulled while a command is under way.
            if (options_.unplugAfter >= 0 && linesReceived_ >= options_.unplugAfter) {
                unplug();
                return;
            }
            auto response = board_.handleLine(line);
            for (const auto& output : response.outputs)
                queue(output.delay, output.text);
            busyUntil_ = Clock::now() + response.busy;
            // The file is written before flushOutput() sends this line's reply, so a program that
            // has read the ok can expect the new value in the file. The take call clears the flag,
            // so one change is saved once.
            if (board_.takeSettingsChanged())
                storeSettings();
            if (board_.takeWifiChanged())
                storeWifi();
        }
    }

    // Puts a reply at the end of the output, after adding the chosen line noise and cutting it up.
    // Random faults take precedence: while they are active, --split has no effect.
    void queue(milliseconds delay, std::string text) {
        if (options_.highBytes)
            text = withHighBytes(text);
        if (options_.nulBytes)
            text = withNulBytes(text);
        // A delay counts from the previous output, or from now if that is already past. Two
        // outputs of 250 ms each thus come after 250 and 500 ms, and no reply overtakes an earlier
        // one.
        Clock::time_point due = std::max(Clock::now(), lastDue_) + delay;
        if (faultsActive()) {
            for (std::string& piece : faults_.deliver(text)) {
                pending_.push_back({due, std::move(piece)});
                due += milliseconds(1);
            }
        } else if (options_.split == 0) {
            pending_.push_back({due, std::move(text)});
        } else {
            // Pieces fall due 1 ms apart so that a reader tends to get them separately. With
            // --split 4 a reply of 10 bytes goes out as 4, 4 and 2 bytes at 0, 1 and 2 ms.
            for (std::size_t at = 0; at < text.size(); at += options_.split) {
                pending_.push_back({due, text.substr(at, options_.split)});
                due += milliseconds(1);
            }
        }
        // After the split loops due lies 1 ms beyond the last piece, so the time is taken from the
        // queue itself.
        lastDue_ = pending_.empty() ? due : pending_.back().due;
    }

    // A seed alone switches nothing on; at least one rate or a piece size must be above zero.
    bool faultsActive() const {
        const auto& rates = options_.faults;
        return rates.noiseLineRate > 0 || rates.byteNoiseRate > 0 || rates.maxPiece > 0;
    }

    // Puts 0xFE before and 0x80 after the first character of a line, so "ok" becomes FE 'o' 80
    // 'k'. Both the start and the inside of a reply are disturbed.
    static std::string withHighBytes(const std::string& text) {
        std::string noisy;
        std::size_t lineStart = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (i == lineStart)
                noisy += '\xfe';
            noisy += text[i];
            if (i == lineStart)
                noisy += '\x80';
            if (text[i] == '\n')
                lineStart = i + 1;
        }
        return noisy;
    }

    /// A NUL after the first character of every line.
    static std::string withNulBytes(const std::string& text) {
        std::string noisy;
        bool lineStart = true;
        for (char c : text) {
            noisy += c;
            if (lineStart)
                noisy += '\0';
            lineStart = c == '\n';
        }
        return noisy;
    }

    // Sends in queue order whatever is due. The size is passed explicitly, so NUL bytes inside a
    // reply go out too.
    void flushOutput() {
        auto now = Clock::now();
        while (!pending_.empty() && pending_.front().due <= now) {
            std::string& text = pending_.front().text;
            ssize_t put = write(device_.fd(), text.data(), text.size());
            if (put < 0)
                return;  // full: wait for the reader
            // The terminal took only a part. The rest stays at the front of the queue and goes out
            // first once there is room.
            if (static_cast<std::size_t>(put) < text.size()) {
                text.erase(0, static_cast<std::size_t>(put));
                return;
            }
            pending_.pop_front();
        }
    }

    void logLine(const std::string& line) {
        if (!log_.is_open())
            return;
        log_ << line << '\n';
        log_.flush();
    }

    void storeSettings() {
        if (options_.storeFile && !board_.settings().save(*options_.storeFile)) {
            std::fprintf(stderr, "vexlo-board-sim: cannot write %s\n", options_.storeFile->c_str());
        }
    }

    void storeWifi() {
        if (!options_.wifiStoreFile)
            return;
        // Whole or not at all, for a reader that looks at any moment.
        std::filesystem::path part = *options_.wifiStoreFile;
        // The temporary file lies beside the target, hence on the same file system, where rename
        // can replace the target in one step.
        part += ".part";
        std::ofstream out(part, std::ios::trunc);
        out << "ssid=" << board_.stationName() << "\npassword=" << board_.stationPassword() << '\n';
        // Closed before the check because buffered data may fail to reach the disk only at this
        // point. The rename happens only after a complete write.
        out.close();
        std::error_code error;
        if (!out.fail())
            std::filesystem::rename(part, *options_.wifiStoreFile, error);
        if (out.fail() || error) {
            std::fprintf(stderr, "vexlo-board-sim: cannot write %s\n",
                         options_.wifiStoreFile->c_str());
        }
    }

    struct Pending {
        Clock::time_point due;
        std::string text;
    };

    // Must stay the first member: members are initialised in the order of declaration, and board_,
    // device_ and faults_ are built from it.
    Options options_;
    GrblBoard board_;
    Device device_;
    vexlo::sim::BoardFaults faults_;
    std::ofstream log_;
    std::string input_;
    // Sorted by due time, since queue() adds nothing earlier than lastDue_. timeout() and
    // flushOutput() therefore need to look only at the front.
    std::deque<Pending> pending_;
    Clock::time_point lastDue_{};
    Clock::time_point busyUntil_{};
    Clock::time_point resettingUntil_{};
    Clock::time_point replugAt_{};
    bool connected_ = false;
    bool hungUp_ = true;
    static constexpr milliseconds kLongestClosedPause{16};
    milliseconds closedPause_{1};
    long linesReceived_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    Options options = parseOptions(argc, argv);
    BoardSettings settings = options.classic ? BoardSettings::classic() : BoardSettings::esp32();
    // The file's listing replaces the default one as a whole. It also decides which settings
    // exist, because the board refuses a key that is not in its listing.
    if (options.settingsFile) {
        try {
            settings = BoardSettings::load(*options.settingsFile);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "vexlo-board-sim: %s\n", error.what());
            return 1;
        }
    }

    // The pipe must exist before the handlers are installed, as onSignal() writes to it.
    if (pipe(signalPipe) != 0)
        return 1;
    fcntl(signalPipe[0], F_SETFL, O_NONBLOCK);
    // A full pipe must not block the handler; the byte is dropped instead.
    fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int number : {SIGTERM, SIGINT, SIGHUP, SIGUSR1})
        sigaction(number, &action, nullptr);
    // If the reader of standard output is gone, printing a new path should fail quietly and not
    // kill the process before the link is removed.
    signal(SIGPIPE, SIG_IGN);

    Simulator simulator(std::move(options), std::move(settings));
    // Returning destroys the simulator, and its Device then closes the terminal and removes the
    // link.
    return simulator.run();
}
