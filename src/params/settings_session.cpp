#include "params/settings_session.h"

#include <algorithm>
#include <ctime>
#include <utility>

#include "app/app_paths.h"
#include "app/local_time.h"
#include "params/settings_backup.h"
#include "params/settings_file.h"
#include "params/settings_selection.h"

namespace vexlo::params {

namespace {

/// Enough of what a silent board sent to hold the ROM's boot text.
constexpr std::size_t kHeardLimit = 4096;

using Kind = SettingsNotice::Kind;

SettingsNotice noticeOf(Kind kind) {
    SettingsNotice notice;
    notice.kind = kind;
    return notice;
}

SettingsNotice stopped(SettingsNotice::Stop stop) {
    SettingsNotice notice = noticeOf(Kind::WriteStopped);
    notice.stop = stop;
    return notice;
}

}  // namespace

SettingsSession::SettingsSession(SettingsCatalogue catalogue, std::filesystem::path backupFolder,
                                 SettingsSessionListener listener, SettingsFileCodec codec,
                                 std::chrono::milliseconds listingTimeout)
    : configdt_(std::move(catalogue)),
      backupFolder_(std::move(backupFolder)),
      listener_(std::move(listener)),
      codec_(std::move(codec)),
      listing_(listingTimeout),
      cells_(configdt_.size()) {
    if (!codec_.toFile)
        codec_.toFile = [](const std::string& text) { return std::optional<std::string>(text); };
    if (!codec_.fromFile)
        codec_.fromFile = [](const std::string& text) { return text; };
    for (std::size_t row = 0; row < configdt_.size(); ++row)
        cells_[row] = configdt_[row].value;
}

SettingsSession::~SettingsSession() = default;

void SettingsSession::tell(SettingsNotice notice) const {
    if (listener_.notice)
        listener_.notice(notice);
}

void SettingsSession::tell(Kind kind) const {
    tell(noticeOf(kind));
}

void SettingsSession::changed() const {
    if (listener_.cellsChanged)
        listener_.cellsChanged();
}

// ---- The link ----

void SettingsSession::linkOpened(Clock::time_point now) {
    // The opening text is the listing request: collection starts with it.
    connected_ = true;
    listing_.cancel();
    heard_.clear();
    boardValues_.reset();  // perhaps another board: its listing tells
    for (std::size_t row = 0; row < cells_.size(); ++row)
        updatePresence(row);
    listingReplacesEdits_ = false;
    changed();
    tell(Kind::Reading);
    listing_.start(now);
}

void SettingsSession::linkClosed(const std::optional<std::string>& lost) {
    if (!connected_)
        return;
    connected_ = false;
    listing_.cancel();
    if (writing_) {
        writing_->abort();
        finishWrite(true);
    } else if (pendingWrite_) {
        pendingWrite_.reset();
        stopWrite(stopped(SettingsNotice::Stop::LinkClosed));
    } else if (lost) {
        SettingsNotice notice = noticeOf(Kind::PortLost);
        notice.detail = *lost;
        tell(notice);
    }
}

void SettingsSession::receive(std::string_view piece, Clock::time_point now) {
    heard_.append(piece);
    if (heard_.size() > kHeardLimit)
        heard_.erase(0, heard_.size() - kHeardLimit);
    if (writing_) {
        sendWriteLine(writing_->receive(piece, now));
        if (writing_ && writing_->finished())
            finishWrite();
    } else if (std::optional<ListingOutcome> outcome = listing_.receive(piece, now)) {
        if (pendingWrite_)
            continueWrite(*outcome, now);
        else
            listingEnded(*outcome);
    } else if (listing_.takeRequestAgain()) {
        requestListing(now);
    }
}

void SettingsSession::tick(Clock::time_point now) {
    if (std::optional<ListingOutcome> outcome = listing_.tick(now)) {
        if (pendingWrite_)
            continueWrite(*outcome, now);
        else
            listingEnded(*outcome);
    }
    if (writing_) {
        writing_->tick(now);
        if (writing_->finished())
            finishWrite();
    }
}

// ---- Listing ----

void SettingsSession::requestListing(Clock::time_point now) {
    listing_.start(now);
    if (listener_.send)
        listener_.send("$$\n");
}

bool SettingsSession::hasUnwrittenEdits() const {
    for (std::size_t row = 0; row < cells_.size(); ++row) {
        if ((typedRows_.contains(row) || importedRows_.contains(row)) &&
            cellMark(row) != CellMark::None)
            return true;
    }
    return false;
}

void SettingsSession::refresh(bool replaceEdits, Clock::time_point now) {
    if (!connected_) {
        tell(Kind::NotConnected);
        return;
    }
    if (isWritingConfig()) {
        tell(Kind::RefreshWhileWriting);
        return;
    }
    listingReplacesEdits_ = replaceEdits;
    tell(Kind::Reading);
    requestListing(now);
}

void SettingsSession::listingEnded(const ListingOutcome& outcome) {
    switch (outcome.end) {
        case ListingOutcome::End::Complete:
            reportListing(takeListing(outcome.settings, listingReplacesEdits_));
            break;
        case ListingOutcome::End::BoardError: {
            SettingsNotice notice = noticeOf(Kind::ListingRefused);
            notice.reply = outcome.reply;
            tell(notice);
            break;
        }
        case ListingOutcome::End::TimedOut: {
            SettingsNotice notice = noticeOf(Kind::ListingSilent);
            notice.loader = loaderSignIn(heard_);
            tell(notice);
            break;
        }
    }
}

std::size_t SettingsSession::takeListing(const std::vector<SettingAssignment>& listed,
                                         bool replaceEdits) {
    const BoardValues values = boardValuesOf(listed);
    std::size_t named = 0;
    for (const auto& entry : values)
        named += configdt_.find(entry.first) != nullptr ? 1 : 0;
    // A listing without any setting the window knows tells nothing about the board.
    if (named == 0)
        boardValues_.reset();
    else
        boardValues_ = values;
    if (replaceEdits) {
        importedRows_.clear();
        importFlagged_.clear();
        configdt_.apply(listed);
        showCatalogue();
        return named;
    }
    for (std::size_t row = 0; row < cells_.size(); ++row) {
        auto held = values.find(configdt_[row].key);
        if (held != values.end()) {
            if (!importedRows_.contains(row))
                configdt_.setValueAt(row, held->second);
            const bool userValue = typedRows_.contains(row) || importedRows_.contains(row);
            if (!userValue && !shownAbsent_.contains(row))
                cells_[row] = held->second;
        }
        updatePresence(row);
    }
    changed();
    return named;
}

void SettingsSession::reportListing(std::size_t named) {
    if (named == 0) {
        tell(Kind::ListingUnknown);
        return;
    }
    SettingsNotice notice = noticeOf(Kind::ListingTaken);
    notice.count = named;
    for (std::size_t row = 0; row < cells_.size(); ++row) {
        if (isAbsent(row))
            notice.keys.push_back(configdt_[row].key);
        else if (cellMark(row) != CellMark::None)
            ++notice.kept;
    }
    tell(notice);
}

// ---- Cells ----

bool SettingsSession::isAbsent(std::size_t row) const {
    return boardValues_ && !boardValues_->contains(configdt_[row].key);
}

void SettingsSession::updatePresence(std::size_t row) {
    if (isAbsent(row)) {
        shownAbsent_.insert(row);
        typedRows_.erase(row);
        importedRows_.erase(row);
        importFlagged_.erase(row);
    } else if (shownAbsent_.erase(row) > 0) {
        cells_[row] = configdt_[row].value;
    }
}

void SettingsSession::showCatalogue() {
    for (std::size_t row = 0; row < cells_.size(); ++row) {
        cells_[row] = configdt_[row].value;
        shownAbsent_.erase(row);
        updatePresence(row);
    }
    typedRows_.clear();
    changed();
}

void SettingsSession::takeCells(const std::vector<std::string>& cells) {
    for (std::size_t row = 0; row < cells_.size() && row < cells.size(); ++row) {
        if (shownAbsent_.contains(row) || cells_[row] == cells[row])
            continue;
        cells_[row] = cells[row];
        typedRows_.insert(row);
    }
}

CellMark SettingsSession::cellMark(std::size_t row) const {
    if (isAbsent(row))
        return CellMark::Absent;
    const SettingRow& setting = configdt_[row];
    const std::string& text = cells_[row];
    if (importFlagged_.contains(row) && checkValue(setting, text) != ValueCheck::Ok)
        return CellMark::Invalid;
    if (std::optional<std::string> held = boardValue(row); held && !sameSettingValue(text, *held))
        return CellMark::Changed;
    return CellMark::None;
}

std::optional<std::string> SettingsSession::boardValue(std::size_t row) const {
    if (!boardValues_)
        return std::nullopt;
    auto held = boardValues_->find(configdt_[row].key);
    if (held == boardValues_->end())
        return std::nullopt;
    return held->second;
}

ValueCheck SettingsSession::editCell(std::size_t row, const std::string& text,
                                     const std::string& previous) {
    typedRows_.insert(row);
    cells_[row] = text;
    ValueCheck check = ValueCheck::Ok;
    if (!cellChecked_) {
        cellChecked_ = true;
        check = checkValue(configdt_[row], text);
        switch (check) {
            case ValueCheck::AboveMaximum:
            case ValueCheck::BelowMinimum:
            case ValueCheck::NotANumber:
            case ValueCheck::NotZeroOrOne:
                // A refused value gives way to the one the cell held before.
                cells_[row] = previous;
                break;
            default:
                break;
        }
    }
    changed();
    return check;
}

// ---- Write ----

void SettingsSession::write(Clock::time_point now) {
    if (!connected_) {
        tell(Kind::NotConnected);
        return;
    }
    if (isWritingConfig()) {
        tell(Kind::BusyWriting);
        return;
    }
    if (listing_.collecting()) {
        tell(Kind::BusyReading);
        return;
    }
    SettingsSelection chosen = settingsToWrite(configdt_, cells_, board());
    if (chosen.refused) {
        SettingsNotice notice = noticeOf(Kind::ValueRefused);
        notice.row = chosen.refused->first;
        notice.check = chosen.refused->second;
        tell(notice);
        return;
    }
    if (chosen.settings.empty()) {
        tell(Kind::NothingToWrite);
        return;
    }
    // Nothing is written without a backup of what the board holds now: read it afresh.
    pendingWrite_ = std::move(chosen.settings);
    notOnBoard_.clear();
    listingReplacesEdits_ = false;
    tell(Kind::BackingUp);
    requestListing(now);
}

void SettingsSession::continueWrite(const ListingOutcome& outcome, Clock::time_point now) {
    std::vector<SettingAssignment> wanted = std::move(*pendingWrite_);
    pendingWrite_.reset();
    switch (outcome.end) {
        case ListingOutcome::End::BoardError: {
            SettingsNotice notice = stopped(SettingsNotice::Stop::ListingRefused);
            notice.reply = outcome.reply;
            stopWrite(notice);
            return;
        }
        case ListingOutcome::End::TimedOut: {
            SettingsNotice notice = stopped(SettingsNotice::Stop::ListingSilent);
            notice.loader = loaderSignIn(heard_);
            stopWrite(notice);
            return;
        }
        case ListingOutcome::End::Complete:
            break;
    }
    // Cells nobody gave a value take the board's; what the user typed or imported stays.
    if (takeListing(outcome.settings, false) == 0) {
        stopWrite(stopped(SettingsNotice::Stop::ListingUnknown));
        return;
    }
    // Only values the user gave: the others are the board's own, perhaps of another board.
    std::erase_if(wanted, [&](const SettingAssignment& setting) {
        const auto row = static_cast<std::size_t>(configdt_.indexOf(setting.key));
        return !typedRows_.contains(row) && !importedRows_.contains(row);
    });
    // Settings the board did not list are not on this board (classic Grbl has no $28): they
    // are left out rather than sent to be refused. Values the board holds already are not sent.
    WritePlan plan = planWrite(wanted, *boardValues_);
    notOnBoard_ = std::move(plan.notOnBoard);
    if (plan.changed.empty()) {
        SettingsNotice notice = noticeOf(Kind::NothingDiffers);
        notice.keys = notOnBoard_;
        tell(notice);
        return;
    }
    if (std::optional<SettingsNotice> problem = saveBackup()) {
        stopWrite(*problem);
        return;
    }
    SettingsNotice notice = noticeOf(Kind::Writing);
    notice.path = app::pathToUtf8(lastBackup_);
    notice.count = plan.changed.size();
    tell(notice);
    writing_ = std::make_unique<SettingsWriteSequence>(writingOrder(std::move(plan.changed)));
    sendWriteLine(writing_->start(now));
    if (writing_ && writing_->finished())
        finishWrite();
}

void SettingsSession::stopWrite(SettingsNotice notice) {
    tell(std::move(notice));
}

std::optional<SettingsNotice> SettingsSession::saveBackup() {
    std::vector<SettingsFileLine> lines;
    for (std::size_t row = 0; row < configdt_.size(); ++row) {
        if (std::optional<std::string> held = boardValue(row))
            lines.push_back(fileLine(row, *held));
    }
    BackupResult saved =
        saveSettingsBackup(backupFolder_, formatSettingsFile(lines, platformLineEnd()),
                           app::localTimeParts(std::time(nullptr)));
    if (saved.error == SettingsFileError::None) {
        lastBackup_ = saved.path;
        return std::nullopt;
    }
    SettingsNotice notice = stopped(SettingsNotice::Stop::BackupFailed);
    notice.path = app::pathToUtf8(saved.path);
    notice.detail = saved.detail;
    return notice;
}

SettingsFileLine SettingsSession::fileLine(std::size_t row, const std::string& value) const {
    const SettingRow& setting = configdt_[row];
    // A label the file's encoding cannot hold is written as its English source text.
    std::optional<std::string> label = codec_.toFile(setting.label);
    return {setting.key, codec_.toFile(value).value_or(value),
            label.value_or(sourceSettingRows()[row].label)};
}

void SettingsSession::sendWriteLine(const std::optional<std::string>& line) {
    // A failed send closes the link, which ends the write (linkClosed).
    if (line && listener_.send)
        listener_.send(*line);
}

void SettingsSession::finishWrite(bool linkClosed) {
    std::unique_ptr<SettingsWriteSequence> write = std::move(writing_);
    const std::vector<SettingAssignment> accepted = write->accepted();
    configdt_.apply(accepted);
    for (const SettingAssignment& setting : accepted) {
        if (boardValues_)
            (*boardValues_)[setting.key] = setting.value;
        // The board holds it now: no longer the user's own value.
        const auto row = static_cast<std::size_t>(configdt_.indexOf(setting.key));
        typedRows_.erase(row);
        importedRows_.erase(row);
    }
    changed();
    SettingsNotice notice = noticeOf(Kind::WriteEnded);
    notice.path = app::pathToUtf8(lastBackup_);
    notice.keys = notOnBoard_;
    notice.results = write->results();
    notice.count = accepted.size();
    notice.succeeded = write->succeeded();
    notice.linkClosed = linkClosed;
    tell(notice);
}

}  // namespace vexlo::params
