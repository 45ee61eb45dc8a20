#include "app/output_sink.h"

#include <atomic>
#include <cstdio>

namespace vexlo::app {

namespace {

std::atomic<std::shared_ptr<OutputSink>>& processSink() {
    static std::atomic<std::shared_ptr<OutputSink>> sink;
    return sink;
}

}  // namespace

void installOutputSink(std::shared_ptr<OutputSink> sink) {
    processSink().store(std::move(sink));
}

std::shared_ptr<OutputSink> currentOutputSink() {
    return processSink().load();
}

void writeStdout(std::string_view text) {
    if (auto sink = currentOutputSink()) {
        sink->write(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void printLine(std::string_view text) {
    writeStdout(text);
    writeStdout("\n");
}

}  // namespace vexlo::app
