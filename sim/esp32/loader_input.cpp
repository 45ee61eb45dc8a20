#include "loader_input.h"

namespace vexlo::sim {

void LoaderInput::feed(const std::uint8_t* bytes, std::size_t size, SimulatedStub* stub) {
    if (stub != nullptr)
        stub->feed(bytes, size);
    else
        decoder_.feed(bytes, size);
}

std::optional<SimulatedStub::Input> LoaderInput::next(SimulatedStub* stub) {
    if (stub != nullptr)
        return stub->nextInput();
    while (auto event = decoder_.next()) {
        if (event->kind != vexlo::flashing::SlipEvent::Kind::Frame)
            continue;  // a broken frame is ignored
        SimulatedStub::Input input;
        if (!vexlo::flashing::decodeRequest(event->bytes, input.request))
            return input;
    }
    return std::nullopt;
}

}  // namespace vexlo::sim
