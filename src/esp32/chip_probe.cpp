#include "esp32/chip_probe.h"

#include <cerrno>
#include <memory>

#include "esp32/chip_tool.h"
#include "esp32/esp32_chip.h"
#include "esp32/esp32_registers.h"
#include "esp32/loader_link.h"
#include "esp32/tool_output.h"
#include "serial/port_access.h"
#include "serial/port_description.h"

namespace vexlo::flashing {

namespace {

// Where a flasher stub that an earlier run left without a reset may still listen.
constexpr unsigned kStubLeftAt = 921600;
// Two resets in a row use both holds and both ways of setting the lines.
constexpr int kProbeAttempts = 2;

ChipLook notAChip(ChipLook::Outcome outcome, std::string message) {
    ChipLook look;
    look.outcome = outcome;
    look.message = std::move(message);
    return look;
}

ChipLook portProblem(const vexlo::serial::SerialError& error) {
    const int number = error.errorNumber();
    if (vexlo::serial::isPortGone(number))
        return notAChip(ChipLook::Outcome::NoPort, error.what());
    if (number == EBUSY || vexlo::serial::isAccessDenied(number))
        return notAChip(ChipLook::Outcome::PortBusy, error.what());
    return notAChip(ChipLook::Outcome::PortFailed, error.what());
}

}  // namespace

void ChipProbe::cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    if (port_ != nullptr)
        port_->close();  // releases a read blocked in look()
}

ChipLook ChipProbe::look(const std::string& device) {
    std::unique_ptr<vexlo::serial::SerialPort> port = vexlo::serial::makeSerialPort();
    {
        std::lock_guard lock(mutex_);
        if (cancelled_)
            return notAChip(ChipLook::Outcome::Cancelled, "cancelled");
        port_ = port.get();
    }
    auto finished = [&](ChipLook look) {
        std::lock_guard lock(mutex_);
        port_ = nullptr;
        try {
            port->close();
        } catch (...) {
        }
        if (cancelled_)
            return notAChip(ChipLook::Outcome::Cancelled, "cancelled");
        return look;
    };
    try {
        port->open(device, kStartBaud);
    } catch (const vexlo::serial::SerialError& error) {
        return finished(portProblem(error));
    }
    {
        std::lock_guard lock(mutex_);
        if (cancelled_)  // cancelled while the port opened: no sync to wait through
            port->close();
    }
    try {
        LoaderLink link(*port, kStartBaud);
        const ToolOutput silent(std::nullopt);  // connect() announces nothing when asked not to
        Esp32Chip chip(link, silent);
        chip.connect(BeforeAction::DefaultReset, kProbeAttempts, false, {kStubLeftAt});
        ChipLook look;
        look.outcome = ChipLook::Outcome::Chip;
        look.mac = chip.macAddress();
        const std::uint32_t word4 =
            chip.readRegister(esp32::kEfuseBlock0Read + 4 * esp32::kFlashVoltageWord);
        look.flashVoltageBurned = (word4 & esp32::kFlashVoltageBits) == esp32::kFlashVoltageBits;
        return finished(look);
    } catch (const vexlo::serial::SerialError& error) {
        return finished(portProblem(error));
    } catch (const ConnectFailure& failure) {
        if (!failure.firmwareStarted())
            return finished(notAChip(ChipLook::Outcome::NoAnswer, failure.what()));
        std::string description;
        for (const auto& port : vexlo::serial::describePorts({device}))
            description = port.description;
        ChipLook look =
            notAChip(ChipLook::Outcome::NoAnswer, std::string(failure.what()) + " " +
                                                      firmwareStartedAdvice(texts_, description));
        look.firmwareStarted = true;
        return finished(look);
    } catch (const FatalError& error) {
        return finished(notAChip(ChipLook::Outcome::NoAnswer, error.what()));
    } catch (const std::exception& error) {
        return finished(notAChip(ChipLook::Outcome::PortFailed, error.what()));
    }
}

}  // namespace vexlo::flashing
