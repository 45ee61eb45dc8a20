#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace vexlo::testing {

/// @brief The command lines a simulated board logged (its --log file).
inline std::vector<std::string> boardLogLines(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

/// @brief Waits until the board logged at least `count` lines; answers the lines.
inline std::vector<std::string> waitForBoardLog(
    const std::filesystem::path& file, std::size_t count,
    std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    auto lines = boardLogLines(file);
    while (lines.size() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        lines = boardLogLines(file);
    }
    return lines;
}

}  // namespace vexlo::testing
