#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "esp32/slip_framing.h"
#include "simulated_stub.h"

namespace vexlo::sim {

/// @brief What the chip reads from the line: requests framed for the ROM loader, or, once the
/// flasher stub runs, whatever the stub's own input makes of the bytes.
class LoaderInput {
  public:
    /// @brief Bytes from the line, for the stub when one runs, else for the ROM.
    void feed(const std::uint8_t* bytes, std::size_t size, SimulatedStub* stub);
    /// @brief The next request (or READ_FLASH event of the stub); nothing when the bytes so far
    /// hold none. Frames the ROM cannot read as a request are dropped.
    std::optional<SimulatedStub::Input> next(SimulatedStub* stub);
    /// @brief A reset: the ROM's framing afresh.
    void reset() { decoder_.reset(); }

  private:
    vexlo::flashing::SlipDecoder decoder_;
};

}  // namespace vexlo::sim
