#include "flashing/flashing_thread.h"

#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "app/output_sink.h"
#include "esp32/chip_tool.h"
#include "flashing/lane_states.h"

namespace vexlo::flashing {

using app::printLine;

FlashingThread::FlashingThread(FlashingOwner owner, FlashConfig config,
                               BusyPortRegistry::Claim portClaim)
    : owner_(std::move(owner)), config_(std::move(config)), portClaim_(std::move(portClaim)) {}

void FlashingThread::start() {
    std::thread([self = shared_from_this()] { self->run(); }).detach();
}

bool FlashingThread::isProductionLane() const {
    return config_.num >= 1 && config_.num <= 4;
}

std::string FlashingThread::tag() const {
    // The tag routes a production lane's lines; the single-port window shows its lines as they
    // are.
    return isProductionLane() ? "Panel-" + std::to_string(config_.num) : std::string();
}

std::string FlashingThread::reasonTag() const {
    // A production lane routes by its tag: a failure's reason without one would be shown nowhere.
    return isProductionLane() ? tag() + " " : std::string();
}

void FlashingThread::setLaneState(int state) {
    if (isProductionLane() && owner_.setLaneState) {
        owner_.setLaneState(config_.num, state);
    }
}

void FlashingThread::setWindowState(int state) {
    if (owner_.setWindowState)
        owner_.setWindowState(state);
}

void FlashingThread::requestRefresh() {
    if (owner_.refresh)
        owner_.refresh();
}

void FlashingThread::reportFailure(const JobFailure& failure) {
    if (owner_.failed)
        owner_.failed(failure);
}

void FlashingThread::reportFacts(const WriteFacts& facts) {
    if (owner_.facts)
        owner_.facts(facts);
}

void FlashingThread::run() {
    // An owner that keeps the job's text gets all of it, the engine's included.
    std::optional<app::ThreadOutputRedirect> redirect;
    if (owner_.output)
        redirect.emplace(owner_.output);
    try {
        const std::vector<std::string> arguments = toolArguments(config_);
        while (retrytime_ > 0) {
            try {
                runAttempt(arguments);
            } catch (const SerialPortFailure& failure) {
                onSerialPortFailure(arguments, failure.what(), failure.errorNumber(),
                                    failure.errorText());
            } catch (const FatalError& error) {
                onFatalError(arguments, error.what());
            }
        }
    } catch (const std::exception& error) {
        // Anything else, a failure inside a failure branch included: the job still ends failed
        // instead of leaving its window in the running state for good.
        onOtherFailure(error.what());
    } catch (...) {
        onOtherFailure("unknown error");
    }
    portClaim_.release();
}

void FlashingThread::runAttempt(const std::vector<std::string>& arguments) {
    const std::string joined = joinArguments(arguments);
    printLine("\n" + tag() + "Command: " + joined + "\n");
    if (jobKind(config_) == FlashJobKind::Efuse) {
        runEfuseTool(arguments, config_.num, config_.texts);
        portClaim_.release();
        setLaneState(ESP_BURN_CHECK_FINISH);
    } else {
        printLine("Running " + joined + "...");
        WriteFacts facts;
        try {
            runFlashTool(arguments, config_.num, config_.texts, &facts);
        } catch (...) {
            reportFacts(facts);
            throw;
        }
        reportFacts(facts);
        portClaim_.release();
        setLaneState(ESP_DL_FINISH);
        if (jobKind(config_) == FlashJobKind::Erase) {
            printLine("\n" + tag() +
                      "Flash successfully erased.\n"
                      "The board starts again once an image is flashed.");
        } else if (facts.restarted) {
            printLine("\n" + tag() +
                      "Firmware successfully flashed. The board was reset and starts its new "
                      "firmware.");
        } else {
            printLine("\n" + tag() +
                      "Firmware successfully flashed. Unplug/replug or reset device \n"
                      "to switch back to normal boot mode.");
        }
    }
    requestRefresh();
    setWindowState(ESP_DL_FINISH);
    retrytime_ = 0;
}

void FlashingThread::onSerialPortFailure(const std::vector<std::string>& arguments,
                                         const std::string& message, int errorNumber,
                                         const std::string& errorText) {
    if (jobKind(config_) != FlashJobKind::Efuse) {
        portClaim_.release();
    }
    const JobFailure failure{JobFailure::Kind::SerialPort, message, errorNumber, errorText};
    if (!isProductionLane()) {
        // Worded as vexlo-flash words it; the window adds what to do.
        endWithFailure(arguments, failure,
                       "Serial port failure: " + message + " (error " +
                           std::to_string(errorNumber) + ": " + errorText + ")");
        return;
    }
    printLine(tag() + "------SerialException-------\n");
    printLine(tag() + message);
    reportFailure(failure);
    setWindowState(ESP_DL_FAIL);
    printLine(tag() + std::to_string(errorNumber));
    markLaneFailed(arguments);
    requestRefresh();
    retrytime_ = 0;
    printLine(reasonTag() + errorText);
}

void FlashingThread::onFatalError(const std::vector<std::string>& arguments,
                                  const std::string& message) {
    if (jobKind(config_) != FlashJobKind::Efuse) {
        portClaim_.release();
    }
    const JobFailure failure{JobFailure::Kind::Fatal, message, 0, {}};
    if (!isProductionLane()) {
        endWithFailure(arguments, failure, "A fatal error occurred: " + message);
        return;
    }
    printLine(tag() + "----------FatalError------------");
    printLine(reasonTag() + message);
    reportFailure(failure);
    setWindowState(ESP_DL_FAIL);
    markLaneFailed(arguments);
    requestRefresh();
    retrytime_ = 0;
}

void FlashingThread::endWithFailure(const std::vector<std::string>& arguments,
                                    const JobFailure& failure, const std::string& line) {
    printLine(line);
    reportFailure(failure);
    setWindowState(ESP_DL_FAIL);
    markLaneFailed(arguments);
    requestRefresh();
    retrytime_ = 0;
}

void FlashingThread::markLaneFailed(const std::vector<std::string>& arguments) {
    if (jobKind(config_) == FlashJobKind::Efuse) {
        runEfuseTool(arguments, std::nullopt, config_.texts);
        portClaim_.release();
        setLaneState(ESP_BURN_CHECK_FAIL);
    } else {
        setLaneState(ESP_DL_FAIL);
    }
}

void FlashingThread::onOtherFailure(const std::string& message) {
    retrytime_ = 0;
    portClaim_.release();
    try {
        if (isProductionLane()) {
            printLine(tag() + "------------Error-------------");
            printLine(tag() + message);
        } else {
            printLine("Error: " + message);
        }
    } catch (...) {
        // The output itself failed; the states below still tell the window the outcome.
    }
    try {
        reportFailure({JobFailure::Kind::Other, message, 0, {}});
        setWindowState(ESP_DL_FAIL);
        setLaneState(jobKind(config_) == FlashJobKind::Efuse ? ESP_BURN_CHECK_FAIL : ESP_DL_FAIL);
        requestRefresh();
    } catch (...) {
        // Nothing is left to tell; a worker thread must not end the process.
    }
}

}  // namespace vexlo::flashing
