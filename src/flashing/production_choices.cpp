#include "flashing/production_choices.h"

namespace vexlo::flashing {

namespace {

std::string portKey(std::size_t lane) {
    return "production.port" + std::to_string(lane + 1);
}

}  // namespace

ProductionChoices ProductionChoices::load(const app::RememberedChoices& store) {
    ProductionChoices choices;
    choices.image = store.get("production.image").value_or("");
    choices.baud = store.get("production.baud").value_or("");
    choices.flashSize = store.get("production.flash_size").value_or("");
    choices.spiSpeed = store.get("production.spi").value_or("");
    choices.automatic = store.flag("production.automatic", false);
    for (std::size_t lane = 0; lane < choices.ports.size(); ++lane)
        choices.ports[lane] = store.get(portKey(lane)).value_or("");
    return choices;
}

void ProductionChoices::save(const app::RememberedChoices& store) const {
    if (!image.empty())
        store.set("production.image", image);
    store.set("production.baud", baud);
    store.set("production.flash_size", flashSize);
    store.set("production.spi", spiSpeed);
    store.setFlag("production.automatic", automatic);
    for (std::size_t lane = 0; lane < ports.size(); ++lane)
        store.set(portKey(lane), ports[lane]);
}

}  // namespace vexlo::flashing
