#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vexlo::wifi {

/// @brief What a line from the port is, as far as telling the board's firmware from silence or
/// from another device goes.
enum class BoardLineKind {
    Ok,            ///< "ok": a command line was taken
    Error,         ///< "error:N": a command line was refused
    StatusReport,  ///< "<Idle|...>": the answer to the real-time status query "?"
    Banner,        ///< "Grbl 1.1h ['$' for help]": the firmware has (re)started
    Feedback,      ///< "[MSG:...]", "[VER:...]", "ALARM:N", "$N=value": the firmware's own lines
    DownloadMode,  ///< the ESP32 boot ROM waits to be flashed ("waiting for download")
    Other,         ///< anything else: an address, another device's text, line noise
};

/// @brief Classifies one line (without its line end; blanks around it do not count).
BoardLineKind classifyBoardLine(std::string_view line);

/// @brief Whether the kind of line comes from Grbl-style firmware: the board answers.
bool isFirmwareLine(BoardLineKind kind);

/// @brief Cuts received text, which comes in pieces of any size, into lines.
///
/// CR, LF and CR LF end a line; empty lines are dropped. A line that never ends is cut at
/// kMaxLine characters, so a device that sends without line ends cannot grow it for ever.
class BoardLineSplitter {
  public:
    static constexpr std::size_t kMaxLine = 512;

    /// @brief The lines this piece completes.
    std::vector<std::string> feed(std::string_view piece);
    void clear() { partial_.clear(); }

  private:
    std::string partial_;
};

}  // namespace vexlo::wifi
