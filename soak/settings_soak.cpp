#include "settings_soak.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <mutex>
#include <optional>

#include "params/listing_parser.h"
#include "params/settings_catalogue.h"
#include "params/settings_write_sequence.h"
#include "params/value_check.h"
#include "serial/serial_link.h"
#include "support/sim_process.h"

namespace vexlo::soak {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using params::SettingAssignment;
constexpr std::size_t npos = std::string::npos;

/// The pieces the link's reader delivered, and whether it ended on an error.
class Inbox {
  public:
    void put(std::string piece) {
        std::lock_guard lock(mutex_);
        pieces_.push_back(std::move(piece));
        changed_.notify_all();
    }
    std::optional<std::string> take(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, timeout, [&] { return !pieces_.empty(); }))
            return {};
        std::string piece = std::move(pieces_.front());
        pieces_.pop_front();
        return piece;
    }
    std::atomic<bool> failed{false};

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::string> pieces_;
};

// A few settings with values their rows accept, each in the form the board's listing shows it
// (a whole number where the board keeps whole numbers), as a user edits them.
std::vector<SettingAssignment> drawSettings(RunRandom& random,
                                            const std::vector<SettingAssignment>& listing) {
    const params::SettingsCatalogue catalogue;
    std::vector<SettingAssignment> settings;
    const std::size_t count = 1 + random() % 8;
    for (std::size_t i = 0; i < count; ++i) {
        const params::SettingRow& row = catalogue[random() % catalogue.size()];
        std::string value;
        if (row.kind == params::SettingKind::Bool) {
            value = random() % 2 ? "1" : "0";
        } else {
            bool fraction = false;
            for (const SettingAssignment& shown : listing)
                fraction = fraction || (shown.key == row.key && shown.value.find('.') != npos);
            const double high = std::min(row.maximum, row.minimum + 5000.0);
            char text[32];
            std::snprintf(text, sizeof text, fraction ? "%.3f" : "%.0f",
                          std::floor(between(random, row.minimum, high) * 1000) / 1000);
            value = text;
            if (params::checkValue(row, value) != params::ValueCheck::Ok)
                continue;
        }
        const bool again = std::any_of(settings.begin(), settings.end(),
                                       [&](const auto& setting) { return setting.key == row.key; });
        if (!again)
            settings.push_back({row.key, value});
    }
    return settings;
}

// The board's listing through "$$"; nothing when it cannot be had.
std::optional<std::vector<SettingAssignment>> readListing(serial::SerialLink& link, Inbox& inbox) {
    for (int attempt = 0; attempt < 3 && !inbox.failed; ++attempt) {
        params::ListingParser parser;
        parser.start(Clock::now());
        link.send("$$\n");
        while (!inbox.failed) {
            if (std::optional<std::string> piece = inbox.take(50ms)) {
                if (auto outcome = parser.receive(*piece, Clock::now())) {
                    if (outcome->end == params::ListingOutcome::End::Complete)
                        return outcome->settings;
                    break;
                }
            }
            if (parser.takeRequestAgain())
                link.send("$$\n");
            if (auto outcome = parser.tick(Clock::now()))
                break;
        }
    }
    return std::nullopt;
}

// The board's stored listing, as the simulator keeps it in its store file.
std::vector<SettingAssignment> storedSettings(const std::string& file) {
    std::vector<SettingAssignment> settings;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (auto setting = params::ListingParser::parseLine(line))
            settings.push_back(*setting);
    }
    return settings;
}

bool sameValue(const std::string& sent, const std::string& stored) {
    const std::optional<double> a = params::readNumber(sent), b = params::readNumber(stored);
    return a && b && std::fabs(*a - *b) <= 1e-6 * std::max(1.0, std::fabs(*a));
}

// The first sent setting the board does not hold, as text; empty when it holds them all.
std::string missingValue(const std::vector<SettingAssignment>& sent,
                         const std::vector<SettingAssignment>& board) {
    for (const SettingAssignment& setting : sent) {
        std::optional<std::string> stored;
        for (const SettingAssignment& entry : board) {
            if (entry.key == setting.key)
                stored = entry.value;
        }
        if (!stored || !sameValue(setting.value, *stored))
            return setting.key + "=" + setting.value + " sent, board has " +
                   stored.value_or("none");
    }
    return {};
}

}  // namespace

RunResult settingsRun(std::uint64_t seed) {
    RunRandom random(seed);
    std::vector<std::string> faults{"--fault-seed", std::to_string(seed)};
    auto draw = [&](double p, const std::string& option, const std::string& value) {
        if (chance(random, p)) {
            faults.push_back(option);
            if (!value.empty())
                faults.push_back(value);
        }
    };
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.3f", between(random, 0.05, 0.4));
    draw(0.4, "--noise-lines", rate);
    std::snprintf(rate, sizeof rate, "%.4f", between(random, 0.0005, 0.005));
    draw(0.2, "--noise-bytes", rate);
    draw(0.5, "--random-split", std::to_string(1 + random() % 16));
    draw(0.5, "--small-buffer", "");
    draw(0.15, "--unplug-after", std::to_string(2 + random() % 10));

    RunResult result;
    for (const std::string& word : faults)
        result.faults += (result.faults.empty() ? "" : " ") + word;
    try {
        ScratchFolder scratch;
        const std::string store = scratch.file("settings");
        std::vector<std::string> options{"--store", store};
        options.insert(options.end(), faults.begin(), faults.end());
        testing::SimProcess board("vexlo-board-sim", options);
        Inbox inbox;
        serial::SerialLink link;
        link.setCallbacks({[&](std::string piece) { inbox.put(std::move(piece)); },
                           [&](unsigned, const serial::SerialError&) { inbox.failed = true; }});
        link.open(board.devicePath());
        link.startReader();
        // As the parameter window does before its user edits: the board's listing first.
        const std::vector<SettingAssignment> settings = params::writingOrder(drawSettings(
            random, readListing(link, inbox).value_or(std::vector<SettingAssignment>{})));

        // As the parameter window runs it: a line, its answer, the next line.
        params::SettingsWriteSequence sequence(settings);
        std::optional<std::string> line = sequence.start(Clock::now());
        const auto deadline = Clock::now() + 60s;
        while (!sequence.finished()) {
            if (Clock::now() > deadline) {
                result.verdict = Verdict::Hang;
                result.detail = "the write did not end within 60 s";
                return result;
            }
            if (inbox.failed) {
                sequence.abort();
                break;
            }
            if (line) {
                try {
                    link.send(*line);
                } catch (const serial::SerialError&) {
                    sequence.abort();
                    break;
                }
            }
            line.reset();
            if (std::optional<std::string> piece = inbox.take(20ms))
                line = sequence.receive(*piece, Clock::now());
            sequence.tick(Clock::now());
        }
        if (!sequence.succeeded()) {
            result.verdict = Verdict::ClearFailure;
            return result;
        }

        // Read back as the window would, with "$$"; what the board holds is judged by its memory
        // (the store file), since line noise can spoil the listing on its way back.
        std::optional<std::vector<SettingAssignment>> listing = readListing(link, inbox);
        link.close();
        board.stop();
        const std::string missing = missingValue(settings, storedSettings(store));
        result.verdict = missing.empty() ? Verdict::Verified : Verdict::Wrong;
        if (!missing.empty())
            result.detail = "reported written, but " + missing;
        result.readBackSpoiled =
            missing.empty() && (!listing || !missingValue(settings, *listing).empty());
        return result;
    } catch (const std::exception& error) {
        result.verdict = Verdict::Exception;
        result.detail = error.what();
        return result;
    }
}

}  // namespace vexlo::soak
