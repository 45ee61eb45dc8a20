#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "app/output_sink.h"

using namespace vexlo::app;

namespace {

class CountingSink : public OutputSink {
  public:
    void write(std::string_view text) override {
        writes.fetch_add(1);
        bytes.fetch_add(text.size());
    }
    std::atomic<long> writes{0};
    std::atomic<long> bytes{0};
};

class RecordingSink : public OutputSink {
  public:
    void write(std::string_view text) override { parts.emplace_back(text); }
    std::vector<std::string> parts;
};

}  // namespace

TEST(OutputSink, LinesAndValuesKeepTheirWriteGranularity) {
    auto sink = std::make_shared<RecordingSink>();
    installOutputSink(sink);
    printLine("Connecting");
    printValues("a", std::string("b"), "c");
    installOutputSink(nullptr);
    EXPECT_EQ(sink->parts,
              (std::vector<std::string>{"Connecting", "\n", "a", " ", "b", " ", "c", "\n"}));
}

TEST(OutputSink, ReplacingTheSinkWhileThreadsWriteLosesNoWrite) {
    constexpr int kThreads = 4;
    constexpr int kReplacements = 300;
    std::vector<std::shared_ptr<CountingSink>> sinks{std::make_shared<CountingSink>()};
    installOutputSink(sinks.back());

    std::atomic<bool> stop{false};
    std::vector<std::atomic<long>> written(kThreads);
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&stop, &written, t] {
            while (!stop.load()) {
                writeStdout("x");
                ++written[t];
            }
        });
    }
    // Every writer is under way before the sink changes (threads may start late on a busy host).
    for (const auto& count : written) {
        while (count.load() == 0)
            std::this_thread::yield();
    }
    for (int i = 0; i < kReplacements; ++i) {
        sinks.push_back(std::make_shared<CountingSink>());
        installOutputSink(sinks.back());
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    stop = true;
    for (std::thread& writer : writers)
        writer.join();
    installOutputSink(nullptr);

    long total = 0;
    for (const auto& sink : sinks)
        total += sink->writes.load();
    long expected = 0;
    for (const auto& count : written)
        expected += count.load();
    EXPECT_EQ(total, expected);
    EXPECT_GT(expected, 0);
}

// A job's thread keeps its output apart: its writes go to its redirect (the innermost while
// they nest), another thread's still reach the sink, and the sink is the thread's again after.
TEST(OutputSink, ARedirectTakesTheWritesOfItsOwnThreadOnly) {
    auto sink = std::make_shared<RecordingSink>();
    installOutputSink(sink);
    std::vector<std::string> outer, inner;
    std::thread([&] {
        ThreadOutputRedirect redirect([&](std::string_view text) { outer.emplace_back(text); });
        printLine("job");
        {
            ThreadOutputRedirect nested([&](std::string_view text) { inner.emplace_back(text); });
            writeStdout("step");
        }
        writeStdout("done");
    }).join();
    std::thread([] { writeStdout("other thread"); }).join();
    installOutputSink(nullptr);

    EXPECT_EQ(outer, (std::vector<std::string>{"job", "\n", "done"}));
    EXPECT_EQ(inner, (std::vector<std::string>{"step"}));
    EXPECT_EQ(sink->parts, (std::vector<std::string>{"other thread"}));
}
