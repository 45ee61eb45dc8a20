#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vexlo::app {

/// @brief Where the program's standard output goes: the window built last decides.
class OutputSink {
  public:
    virtual ~OutputSink() = default;
    /// @brief Takes one written text, whole; called from any thread.
    virtual void write(std::string_view text) = 0;
    virtual void flush() {}
    /// @brief Asked whether it is a terminal, a sink says yes.
    virtual bool isatty() const { return true; }
};

/// @brief Makes the sink the process's standard output (GUI thread); nullptr restores the
/// process's own standard output.
void installOutputSink(std::shared_ptr<OutputSink> sink);
/// @brief The sink current at this moment; a write keeps it alive while it runs.
std::shared_ptr<OutputSink> currentOutputSink();

/// @brief While it lives, every text written on the thread that made it goes to its target
/// instead of the process's sink: a job's whole output, its engine's included, kept apart from
/// whatever else the process writes. Made and destroyed on one thread; they nest.
class ThreadOutputRedirect {
  public:
    explicit ThreadOutputRedirect(std::function<void(std::string_view)> target);
    ~ThreadOutputRedirect();
    ThreadOutputRedirect(const ThreadOutputRedirect&) = delete;
    ThreadOutputRedirect& operator=(const ThreadOutputRedirect&) = delete;

    /// @brief For a target that only watches the texts go by: writes the text where it would
    /// have gone without the innermost redirect of this thread.
    static void passOn(std::string_view text);

  private:
    friend void writeStdout(std::string_view text);

    std::function<void(std::string_view)> target_;
    ThreadOutputRedirect* previous_;
};

/// @brief One write of a text to standard output.
void writeStdout(std::string_view text);
/// @brief A diagnostic line: its text, then the line end as a write of its own.
void printLine(std::string_view text);

/// @brief A line of several values: one write per value, a single blank written between two
/// values, then the line end.
template <class... Values>
void printValues(const Values&... values) {
    bool first = true;
    auto one = [&first](std::string_view value) {
        if (!first)
            writeStdout(" ");
        first = false;
        writeStdout(value);
    };
    (one(std::string_view(values)), ...);
    writeStdout("\n");
}

}  // namespace vexlo::app
