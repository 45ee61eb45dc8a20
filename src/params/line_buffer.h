#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vexlo::params {

/// @brief Gathers text that arrives in pieces and hands out its complete lines.
///
/// CR, LF and CR LF all end a line, so boards that end lines with LF alone and files with CR
/// alone read the same; empty lines are dropped.
class LineBuffer {
  public:
    void append(std::string_view text) { pending_.append(text); }
    /// @brief The complete non-empty lines gathered so far, without their line ends.
    std::vector<std::string> takeLines();
    /// @brief The text after the last line end.
    const std::string& pending() const { return pending_; }
    void clear() { pending_.clear(); }

  private:
    std::string pending_;
};

/// @brief Splits a whole text into its non-empty lines (CR, LF and CR LF end a line).
std::vector<std::string> splitLines(std::string_view text);

/// @brief The text without blanks (space, tab) at either end.
std::string_view trimBlanks(std::string_view text);

}  // namespace vexlo::params
