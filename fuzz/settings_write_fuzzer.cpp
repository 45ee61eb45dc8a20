// The board's replies during a settings write: a write succeeds only when every line was
// answered "ok", each line is sent once and in order, and nothing is sent after the end.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "params/settings_write_sequence.h"

using namespace vexlo::params;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    std::vector<SettingAssignment> settings(input.ConsumeIntegralInRange<std::size_t>(0, 6));
    for (std::size_t i = 0; i < settings.size(); ++i)
        settings[i] = {"$" + std::to_string(100 + i), std::to_string(i)};

    SettingsWriteSequence sequence(settings, std::chrono::milliseconds(100));
    auto now = SettingsWriteSequence::Clock::time_point{};
    std::vector<std::string> sent;
    if (auto line = sequence.start(now))
        sent.push_back(*line);
    while (input.remaining_bytes() > 0 && !sequence.finished()) {
        const int action = input.ConsumeIntegralInRange(0, 9);
        if (action == 0) {
            now += std::chrono::milliseconds(input.ConsumeIntegralInRange(0, 150));
            sequence.tick(now);
        } else if (action == 1 && input.ConsumeBool()) {
            sequence.abort();
        } else {
            const std::string piece = input.ConsumeRandomLengthString(64);
            if (auto line = sequence.receive(piece, now))
                sent.push_back(*line);
        }
    }
    if (!sequence.finished())
        sequence.abort();

    FUZZ_CHECK(sequence.finished(), "a write ends");
    FUZZ_CHECK(sent.size() <= settings.size(), "each line is sent at most once");
    for (std::size_t i = 0; i < sent.size(); ++i)
        FUZZ_CHECK(sent[i] == SettingsWriteSequence::lineFor(settings[i]), "lines go in order");
    const auto& results = sequence.results();
    FUZZ_CHECK(results.size() == settings.size(), "a result per setting");
    bool allAccepted = true;
    for (std::size_t i = 0; i < results.size(); ++i) {
        using Status = SettingWriteResult::Status;
        const Status status = results[i].status;
        FUZZ_CHECK(status != Status::Pending, "no line is left pending");
        if (status == Status::Accepted)
            FUZZ_CHECK(results[i].reply == "ok", "accepted means answered ok");
        if (status == Status::Accepted || status == Status::Rejected || status == Status::NoAnswer)
            FUZZ_CHECK(i < sent.size(), "only a sent line is answered or waited for");
        if (status == Status::NotSent)
            FUZZ_CHECK(i >= sent.size(), "a line marked not sent was not sent");
        allAccepted = allAccepted && status == Status::Accepted;
    }
    FUZZ_CHECK(sequence.succeeded() == allAccepted, "success means every line was accepted");
    return 0;
}
