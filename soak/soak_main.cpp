// vexlo-soak: flash jobs, eFuse burns, settings writes, firmware updates that keep the board's
// settings and writes killed part way, against the simulated boards with
// seeded random faults; counts how each run ended and fails when any run gave a wrong result,
// hung, threw or failed without a clear message.
//
//   vexlo-soak [--runs N] [--seconds S] [--seed S] [flash|efuse|settings|update|cut]...
//   vexlo-soak --replay KIND:SEED
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "chip_soak.h"
#include "settings_soak.h"
#include "soak_run.h"

namespace {

using namespace vexlo::soak;
using Clock = std::chrono::steady_clock;

struct Kind {
    Kind(std::string kindName, std::function<RunResult(std::uint64_t)> runOne)
        : name(std::move(kindName)), run(std::move(runOne)) {}

    std::string name;
    std::function<RunResult(std::uint64_t)> run;
    std::map<Verdict, int> counts;
    int runs = 0, spoiledReadBacks = 0;
};

const char* verdictName(Verdict verdict) {
    switch (verdict) {
        case Verdict::Verified:
            return "verified";
        case Verdict::ClearFailure:
            return "clear failure";
        case Verdict::Wrong:
            return "WRONG";
        case Verdict::Unclear:
            return "unclear failure";
        case Verdict::Hang:
            return "hang";
        case Verdict::Exception:
            return "exception";
    }
    return "?";
}

[[noreturn]] void usage() {
    std::fputs(
        "usage: vexlo-soak [--runs N] [--seconds S] [--seed S] "
        "[flash|efuse|settings|update|cut]...\n"
        "       vexlo-soak --replay KIND:SEED\n"
        "  --runs N      runs of each kind (default 200)\n"
        "  --seconds S   start no run after S seconds (all kinds take turns)\n"
        "  --seed S      seed of the first run; run i of a kind has seed S + i (default: time)\n",
        stderr);
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<Kind> all = {{"flash", flashRun},
                             {"efuse", efuseRun},
                             {"settings", settingsRun},
                             {"update", updateRun},
                             {"cut", cutWriteRun}};
    int runs = 200;
    double seconds = 0;
    std::uint64_t seed = static_cast<std::uint64_t>(std::time(nullptr)) * 1000;
    std::vector<Kind> kinds;
    std::string replay;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usage();
            return argv[++i];
        };
        if (word == "--runs") {
            runs = std::atoi(value().c_str());
        } else if (word == "--seconds") {
            seconds = std::atof(value().c_str());
        } else if (word == "--seed") {
            seed = std::strtoull(value().c_str(), nullptr, 10);
        } else if (word == "--replay") {
            replay = value();
        } else {
            bool known = false;
            for (const Kind& kind : all) {
                if (kind.name == word) {
                    kinds.push_back(kind);
                    known = true;
                }
            }
            if (!known)
                usage();
        }
    }
    if (!replay.empty()) {
        const std::size_t colon = replay.find(':');
        if (colon == std::string::npos)
            usage();
        kinds = {};
        for (const Kind& kind : all) {
            if (kind.name == replay.substr(0, colon))
                kinds.push_back(kind);
        }
        if (kinds.empty())
            usage();
        seed = std::strtoull(replay.c_str() + colon + 1, nullptr, 10);
        runs = 1;
    }
    if (kinds.empty())
        kinds = all;

    std::printf("Soak: first seed %llu, %d runs of each kind",
                static_cast<unsigned long long>(seed), runs);
    if (seconds > 0)
        std::printf(", at most %.0f s", seconds);
    std::printf("\n");
    std::fflush(stdout);

    const auto start = Clock::now();
    bool bad = false;
    // The time is checked before every run, so that a round of five kinds does not carry the
    // soak far past its seconds.
    auto timeIsUp = [&] {
        return seconds > 0 && std::chrono::duration<double>(Clock::now() - start).count() > seconds;
    };
    for (int i = 0; i < runs && !timeIsUp(); ++i) {
        for (Kind& kind : kinds) {
            if (timeIsUp())
                break;
            const std::uint64_t runSeed = seed + static_cast<std::uint64_t>(i);
            const RunResult result = kind.run(runSeed);
            ++kind.runs;
            ++kind.counts[result.verdict];
            kind.spoiledReadBacks += result.readBackSpoiled ? 1 : 0;
            if (result.verdict != Verdict::Verified && result.verdict != Verdict::ClearFailure) {
                bad = true;
                std::printf(
                    "%s run, seed %llu (replay: vexlo-soak --replay %s:%llu): %s: %s\n"
                    "  faults: %s\n",
                    kind.name.c_str(), static_cast<unsigned long long>(runSeed), kind.name.c_str(),
                    static_cast<unsigned long long>(runSeed), verdictName(result.verdict),
                    result.detail.c_str(), result.faults.c_str());
                std::fflush(stdout);
            }
        }
    }

    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("\n%-9s %5s %9s %9s %6s %9s %5s %9s\n", "kind", "runs", "verified", "failed",
                "WRONG", "unclear", "hang", "exception");
    for (const Kind& kind : kinds) {
        auto count = [&](Verdict verdict) {
            auto found = kind.counts.find(verdict);
            return found == kind.counts.end() ? 0 : found->second;
        };
        std::printf("%-9s %5d %9d %9d %6d %9d %5d %9d\n", kind.name.c_str(), kind.runs,
                    count(Verdict::Verified), count(Verdict::ClearFailure), count(Verdict::Wrong),
                    count(Verdict::Unclear), count(Verdict::Hang), count(Verdict::Exception));
    }
    for (const Kind& kind : kinds) {
        if (kind.spoiledReadBacks > 0) {
            std::printf(
                "(%s: in %d verified runs the read-back through \"$$\" was spoiled by the "
                "line or cut by the board vanishing)\n",
                kind.name.c_str(), kind.spoiledReadBacks);
        }
    }
    std::printf("%.0f s\n", took);
    return bad ? 1 : 0;
}
