#pragma once

#include <string>

namespace vexlo::params {

/// @brief A setting's key and a value text for it, as read from the board or a file, or to be
/// written.
struct SettingAssignment {
    std::string key;
    std::string value;

    friend bool operator==(const SettingAssignment&, const SettingAssignment&) = default;
};

}  // namespace vexlo::params
