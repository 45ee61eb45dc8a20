#pragma once

#include <array>
#include <string>

#include "app/remembered_choices.h"

namespace vexlo::flashing {

/// @brief What the production window remembers for its next opening: the image, the write's
/// settings, the Automatic checkbox and each lane's port (empty: none).
struct ProductionChoices {
    std::string image;
    std::string baud;
    std::string flashSize;
    std::string spiSpeed;
    bool automatic = false;
    std::array<std::string, 4> ports;

    /// @brief The choices stored under "production." keys (empty where none is stored).
    static ProductionChoices load(const app::RememberedChoices& store);
    /// @brief Stores them; an empty image is not stored (the one before is kept).
    void save(const app::RememberedChoices& store) const;
};

}  // namespace vexlo::flashing
