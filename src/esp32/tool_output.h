#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vexlo::flashing {

/// @brief Where the chip tools write their texts: standard output, each text in one write,
/// tagged "Panel-<lane> " for lanes 1 to 4 so that the production window can route it.
class ToolOutput {
  public:
    explicit ToolOutput(std::optional<int> lane);
    /// @brief Writes one line (tag, text, line feed) as a single write.
    void line(std::string_view text) const;
    /// @brief The tag written before every text ("" for lane 0 or no lane).
    const std::string& tag() const { return tag_; }

  private:
    std::string tag_;
};

}  // namespace vexlo::flashing
