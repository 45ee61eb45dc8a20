#include "app/output_sink.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace vexlo::app {

namespace {

// The current sink is swapped and copied under a short lock; a write then runs on its own copy,
// so that a sink replaced meanwhile lives until that write is done.
struct ProcessSink {
    std::mutex mutex;
    std::shared_ptr<OutputSink> sink;
};

// Never destroyed: detached workers may still write while the process ends.
ProcessSink& processSink() {
    static ProcessSink* current = new ProcessSink;
    return *current;
}

thread_local ThreadOutputRedirect* threadRedirect = nullptr;

}  // namespace

ThreadOutputRedirect::ThreadOutputRedirect(std::function<void(std::string_view)> target)
    : target_(std::move(target)), previous_(threadRedirect) {
    threadRedirect = this;
}

ThreadOutputRedirect::~ThreadOutputRedirect() {
    threadRedirect = previous_;
}

void ThreadOutputRedirect::passOn(std::string_view text) {
    ThreadOutputRedirect* const innermost = threadRedirect;
    threadRedirect = innermost != nullptr ? innermost->previous_ : nullptr;
    try {
        writeStdout(text);
    } catch (...) {
        threadRedirect = innermost;
        throw;
    }
    threadRedirect = innermost;
}

void installOutputSink(std::shared_ptr<OutputSink> sink) {
    std::shared_ptr<OutputSink> previous;
    std::lock_guard lock(processSink().mutex);
    previous = std::exchange(processSink().sink, std::move(sink));
}

std::shared_ptr<OutputSink> currentOutputSink() {
    std::lock_guard lock(processSink().mutex);
    return processSink().sink;
}

void writeStdout(std::string_view text) {
    if (threadRedirect != nullptr && threadRedirect->target_) {
        threadRedirect->target_(text);
        return;
    }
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
