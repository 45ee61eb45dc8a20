#include "serial/no_port_hint.h"

#include <algorithm>

namespace vexlo::serial {

namespace {

std::vector<std::string> chipsWithoutPort(const NoPortFacts& facts) {
    std::vector<std::string> chips;
    for (const UsbSerialAdapter& adapter : facts.adapters) {
        if (!adapter.hasPort && std::find(chips.begin(), chips.end(), adapter.chip) == chips.end())
            chips.push_back(adapter.chip);
    }
    return chips;
}

bool claimedByAProgram(const NoPortFacts& facts) {
    return std::any_of(facts.adapters.begin(), facts.adapters.end(), [](const auto& adapter) {
        return !adapter.hasPort && adapter.interfaceDriver == "usbfs";
    });
}

}  // namespace

NoPortHint noPortHint(const NoPortFacts& facts, HostSystem system) {
    NoPortHint hint;
    hint.chips = chipsWithoutPort(facts);
    const bool chipSeen = !hint.chips.empty();
    switch (system) {
        case HostSystem::Windows:
            if (chipSeen) {
                hint.advice = {NoPortAdvice::DriverMissing};
            } else {
                hint.advice = {NoPortAdvice::DataCable, NoPortAdvice::InstallDriver};
            }
            break;
        case HostSystem::Linux:
            if (!chipSeen) {
                hint.advice = {NoPortAdvice::DataCable};
            } else if (facts.brlttyInstalled || claimedByAProgram(facts)) {
                hint.advice = {NoPortAdvice::RemoveBrltty};
            } else {
                hint.advice = {NoPortAdvice::NoKernelDriver};
            }
            if (!facts.mayOpenSerialPorts)
                hint.advice.push_back(NoPortAdvice::JoinDialout);
            break;
        case HostSystem::MacOS:
            hint.advice = {NoPortAdvice::DataCable, NoPortAdvice::InstallDriver};
            break;
    }
    return hint;
}

std::string chipList(const std::vector<std::string>& chips) {
    std::string text;
    for (const std::string& chip : chips) {
        if (!text.empty())
            text += ", ";
        text += chip;
    }
    return text;
}

}  // namespace vexlo::serial
