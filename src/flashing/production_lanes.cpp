#include "flashing/production_lanes.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace vexlo::flashing {

ProductionLanes::ProductionLanes() {
    // Lane n starts as last shown n, so that the first refresh draws lanes 2 to 4 anew.
    for (int lane = 1; lane <= kLanes; ++lane)
        lane_(lane).lastShown = lane;
}

ProductionLanes::Lane& ProductionLanes::lane_(int lane) {
    if (lane < 1 || lane > kLanes)
        throw std::out_of_range("no production lane " + std::to_string(lane));
    return lanes_[static_cast<std::size_t>(lane - 1)];
}

const ProductionLanes::Lane& ProductionLanes::lane_(int lane) const {
    return const_cast<ProductionLanes*>(this)->lane_(lane);
}

ProductionLanes::Refresh ProductionLanes::refresh() {
    Refresh result;
    bool downloading = false;
    for (int number = 1; number <= kLanes; ++number) {
        Lane& lane = lane_(number);
        const int code = lane.state;
        const int old = lane.lastShown;
        lane.lastShown = code;
        if (code != old)
            result.repaints.push_back({number, code, old});
        downloading = downloading || code == ESP_DL_DOWNLOADING;
    }
    result.enableButtons = !downloading;
    return result;
}

void ProductionLanes::efuseJobStarted(int number, const std::string& port, Clock::time_point now) {
    Lane& lane = lane_(number);
    lane.state = ESP_BURN_CHECKING;
    lane.efuseRunning = true;
    ++lane.efuseJob;
    lane.burnTextSeen = false;
    lane.writeArmed = false;
    lane.runOpen = true;
    lane.started = now;
    lane.port = port;
    lane.mac.clear();
    lane.efuse.clear();
    lane.image.clear();
    lane.imageMd5.clear();
}

void ProductionLanes::takeText(int number, std::string_view text) {
    Lane& lane = lane_(number);
    const LaneText marks = readLaneText(text);
    if (marks.mac) {
        if (std::optional<std::string> mac = macOfText(text))
            lane.mac = *mac;
    }
    if (!(marks.nothingToBurn || marks.burnSuccessful) || lane.burnTextSeen)
        return;
    lane.burnTextSeen = true;
    if (lane.state != ESP_BURN_BURNED && lane.state != ESP_BURN_FINISH) {
        lane.state = marks.nothingToBurn ? ESP_BURN_BURNED : ESP_BURN_FINISH;
        lane.efuse = marks.nothingToBurn ? "already burned" : "burned";
    }
}

std::optional<int> ProductionLanes::armWrite(int number) {
    Lane& lane = lane_(number);
    if (!writeAfterBurn || lane.writeArmed ||
        (lane.state != ESP_BURN_BURNED && lane.state != ESP_BURN_FINISH)) {
        return std::nullopt;
    }
    lane.writeArmed = true;
    lane.state = ESP_DL_DOWNLOADING;
    return lane.efuseJob;
}

ProductionLanes::WriteStep ProductionLanes::writeDue(int number, int efuseJob) {
    Lane& lane = lane_(number);
    if (std::count(lane.failedEfuseJobs.begin(), lane.failedEfuseJobs.end(), efuseJob))
        return WriteStep::Cancel;
    if (lane.efuseRunning) {
        ++lane.waitingWrites;
        return WriteStep::Wait;
    }
    return WriteStep::Start;
}

void ProductionLanes::flashJobStarted(int number, const std::string& port,
                                      const std::string& imageName, const std::string& imageMd5) {
    Lane& lane = lane_(number);
    lane.state = ESP_DL_DOWNLOADING;
    lane.flashRunning = true;
    if (!lane.runOpen) {
        lane.runOpen = true;
        lane.started = Clock::now();
    }
    lane.port = port;
    lane.image = imageName;
    lane.imageMd5 = imageMd5;
}

std::optional<ProductionLogEntry> ProductionLanes::writeRefused(int number, int state) {
    Lane& lane = lane_(number);
    if (lane.flashRunning)
        return std::nullopt;
    lane.state = state;
    if (!lane.runOpen)
        return std::nullopt;
    return endRun(number, "failed", std::chrono::system_clock::now());
}

ProductionLanes::JobEnd ProductionLanes::jobEnded(int number, int workerState,
                                                  std::chrono::system_clock::time_point now) {
    Lane& lane = lane_(number);
    JobEnd end;
    auto efuseFailed = [&] {
        lane.state = ESP_BURN_FAIL;
        if (lane.efuse.empty())
            lane.efuse = "failed";
        lane.failedEfuseJobs.push_back(lane.efuseJob);
        lane.waitingWrites = 0;
        end.entry = endRun(number, "failed", now);
    };
    switch (workerState) {
        case ESP_BURN_CHECK_FINISH:
            lane.efuseRunning = false;
            if (!lane.burnTextSeen) {
                efuseFailed();
                break;
            }
            lane.state = ESP_BURN_CHECK_FINISH;
            end.writesToStart = std::exchange(lane.waitingWrites, 0);
            if (!lane.writeArmed && end.writesToStart == 0)
                end.entry = endRun(number, "checked", now);
            break;
        case ESP_BURN_CHECK_FAIL:
            lane.efuseRunning = false;
            efuseFailed();
            break;
        case ESP_DL_FINISH:
        case ESP_DL_FAIL:
            lane.flashRunning = false;
            lane.state = workerState;
            end.entry = endRun(number, workerState == ESP_DL_FINISH ? "passed" : "failed", now);
            break;
        default:
            lane.state = workerState;
            break;
    }
    return end;
}

ProductionLogEntry ProductionLanes::endRun(int number, const std::string& result,
                                           std::chrono::system_clock::time_point now) {
    Lane& lane = lane_(number);
    ProductionLogEntry entry;
    entry.ended = now;
    entry.lane = number;
    entry.port = lane.port;
    entry.mac = lane.mac;
    entry.efuse = lane.efuse;
    entry.image = lane.image;
    entry.imageMd5 = lane.imageMd5;
    entry.result = result;
    if (lane.runOpen) {
        entry.seconds = std::chrono::duration<double>(Clock::now() - lane.started).count();
    }
    lane.runOpen = false;
    if (result == "passed")
        ++passed_;
    else if (result == "failed")
        ++failed_;
    return entry;
}

}  // namespace vexlo::flashing
