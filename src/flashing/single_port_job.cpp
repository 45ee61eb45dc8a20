#include "flashing/single_port_job.h"

#include <mutex>
#include <utility>

#include "app/app_paths.h"
#include "flashing/job_summary.h"
#include "flashing/lane_states.h"

namespace vexlo::flashing {

namespace {

/// The engine's texts from the moment the flash begins to change: the erase of a write's
/// region, the write itself, a whole or partial erase.
bool changesFlash(std::string_view text) {
    for (std::string_view mark :
         {"Flash will be erased from", "Writing at", "Erasing flash", "Erasing region"}) {
        if (text.find(mark) != std::string_view::npos)
            return true;
    }
    return false;
}

bool isRunningState(int state) {
    return state == ESP_DL_DOWNLOADING || state == ESP_DL_ERASE;
}

std::string fileNameOf(const std::string& pathUtf8) {
    const std::string name = app::pathToUtf8(app::pathFromUtf8(pathUtf8).filename());
    return name.empty() ? pathUtf8 : name;
}

}  // namespace

struct SinglePortJob::State {
    std::mutex mutex;
    Snapshot job;
    bool flashChanged = false;
    std::optional<JobProgress> progress;
    WriteFacts facts;
    Watcher watcher;
    std::uint64_t watchNumber = 0;

    void output(std::uint64_t id, std::string_view text) {
        std::lock_guard lock(mutex);
        if (id != job.id)
            return;
        append(text);
        if (changesFlash(text))
            flashChanged = true;
        if (progress && progress->read(text)) {
            job.phase = progress->phase();
            job.percent = progress->percent();
            if (watcher.progress)
                watcher.progress(job.phase, job.percent);
        }
    }

    void append(std::string_view text) {
        job.console.append(text);
        if (watcher.output)
            watcher.output(std::string(text));
    }

    void setFacts(std::uint64_t id, const WriteFacts& told) {
        std::lock_guard lock(mutex);
        if (id == job.id)
            facts = told;
    }

    void setState(std::uint64_t id, int state) {
        std::lock_guard lock(mutex);
        if (id != job.id)
            return;
        if (state == ESP_DL_FINISH && job.running) {
            std::string summary = "\n";
            for (const std::string& line : jobSummary(job.config, facts))
                summary += line + "\n";
            append(summary);
        }
        job.state = state;
        job.running = isRunningState(state);
        if (watcher.state)
            watcher.state(state);
    }

    void fail(std::uint64_t id, const JobFailure& failure) {
        std::lock_guard lock(mutex);
        if (id != job.id)
            return;
        FailedJob failed;
        failed.kind = jobKind(job.config);
        failed.port = job.config.port;
        if (failed.kind == FlashJobKind::Flash)
            failed.fileName = fileNameOf(job.config.firmware);
        failed.flashChanged = flashChanged;
        job.advice = adviceFor(failure, failed);
        if (watcher.failed)
            watcher.failed(*job.advice);
    }
};

SinglePortJob::SinglePortJob() : state_(std::make_shared<State>()) {}

SinglePortJob& SinglePortJob::instance() {
    // Never destroyed: windows come and go, the record of their job stays.
    static SinglePortJob* const record = new SinglePortJob();
    return *record;
}

std::optional<FlashingOwner> SinglePortJob::begin(const FlashConfig& config) {
    std::lock_guard lock(state_->mutex);
    Snapshot& job = state_->job;
    if (job.running)
        return std::nullopt;
    const std::uint64_t id = job.id + 1;
    job = Snapshot{};
    job.id = id;
    job.config = config;
    job.state = jobKind(config) == FlashJobKind::Erase ? ESP_DL_ERASE : ESP_DL_DOWNLOADING;
    job.running = true;
    job.phase = job.state == ESP_DL_ERASE ? JobPhase::Erasing : JobPhase::Connecting;
    state_->flashChanged = false;
    state_->progress.emplace(job.state == ESP_DL_ERASE, !config.backupFolder.empty());
    state_->facts = WriteFacts{};

    std::shared_ptr<State> state = state_;
    FlashingOwner owner;
    owner.setWindowState = [state, id](int code) { state->setState(id, code); };
    owner.setLaneState = [](int, int) {};  // the single-port window has no lanes
    owner.refresh = [] {};                 // every change reaches the watcher as it happens
    owner.output = [state, id](std::string_view text) { state->output(id, text); };
    owner.failed = [state, id](const JobFailure& failure) { state->fail(id, failure); };
    owner.facts = [state, id](const WriteFacts& facts) { state->setFacts(id, facts); };
    return owner;
}

std::pair<SinglePortJob::Snapshot, std::uint64_t> SinglePortJob::watch(Watcher watcher) {
    std::lock_guard lock(state_->mutex);
    state_->watcher = std::move(watcher);
    return {state_->job, ++state_->watchNumber};
}

void SinglePortJob::unwatch(std::uint64_t watchNumber) {
    std::lock_guard lock(state_->mutex);
    if (watchNumber == state_->watchNumber)
        state_->watcher = Watcher{};
}

SinglePortJob::Snapshot SinglePortJob::snapshot() const {
    std::lock_guard lock(state_->mutex);
    return state_->job;
}

bool SinglePortJob::running() const {
    std::lock_guard lock(state_->mutex);
    return state_->job.running;
}

}  // namespace vexlo::flashing
