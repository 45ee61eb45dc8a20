#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "params/listing_parser.h"
#include "params/settings_catalogue.h"
#include "params/settings_notice.h"
#include "params/settings_write_sequence.h"
#include "params/value_check.h"
#include "params/write_plan.h"

namespace vexlo::params {

/// @brief How a value cell is marked.
enum class CellMark {
    None,
    Changed,  ///< differs from the board's value
    Invalid,  ///< an imported value its row does not allow
    Absent,   ///< the board's listing does not have this setting
};

/// @brief Turns texts into a settings file's encoding and back (the system's code page on the
/// desktop). By default files are UTF-8.
struct SettingsFileCodec {
    /// @brief A UTF-8 text in the file's encoding; nothing when the encoding cannot hold it.
    std::function<std::optional<std::string>(const std::string&)> toFile;
    /// @brief A text of a file as UTF-8.
    std::function<std::string(const std::string&)> fromFile;
};

/// @brief What a session asks of the window that owns it.
struct SettingsSessionListener {
    /// @brief A text for the board (the window's link sends it; a failed send closes the link,
    /// which the window reports back with linkClosed()).
    std::function<void(const std::string&)> send;
    /// @brief The value cells, their presence or their marks changed.
    std::function<void()> cellsChanged;
    /// @brief Something to tell the user.
    std::function<void(const SettingsNotice&)> notice;
};

/// @brief The flows of the parameter window without the window: connect and listing, the value
/// cells and their checks, the write with its backup, export and import.
///
/// Values are unknown (empty) until the board lists them or the user types or imports them;
/// settings the board's listing lacks are not on this board. Export and write take only known
/// values of settings the board has. A write first reads the board's settings afresh and saves
/// them as a backup settings file; only then, and only the values that differ from the board's,
/// are written, one line at a time. A listing that comes with a connect or a write keeps the
/// values the user typed or imported; Refresh may replace them.
///
/// Fed with received text and clock ticks on one thread; sends through its listener.
class SettingsSession {
  public:
    using Clock = std::chrono::steady_clock;

    SettingsSession(SettingsCatalogue catalogue, std::filesystem::path backupFolder,
                    SettingsSessionListener listener, SettingsFileCodec codec = {},
                    std::chrono::milliseconds listingTimeout = std::chrono::seconds(5));
    ~SettingsSession();

    // ---- The link ----
    /// @brief The port opened; the link sends the listing request right after.
    void linkOpened(Clock::time_point now);
    /// @brief The link closed, by the user or because the port failed (lost: why).
    void linkClosed(const std::optional<std::string>& lost = std::nullopt);
    /// @brief A piece of received text.
    void receive(std::string_view piece, Clock::time_point now);
    /// @brief Time passes: timeouts of the listing and of the write.
    void tick(Clock::time_point now);
    /// @brief Whether a listing or a write waits on the board (and ticks are wanted).
    bool busy() const { return listing_.collecting() || writing_ != nullptr; }
    bool connected() const { return connected_; }

    // ---- What the user does ----
    /// @brief Whether cells hold values the user typed or imported that the board does not hold.
    bool hasUnwrittenEdits() const;
    /// @brief Reads the board's settings again; replacing edits, every cell takes the board's
    /// value, else the user's values stay (and are marked where they differ).
    void refresh(bool replaceEdits, Clock::time_point now);
    /// @brief A cell was selected: the next edit is checked again.
    void selectCell() { cellChecked_ = false; }
    /// @brief The user changed a value cell from previous. The first change after a selection
    /// is checked; a refused number or yes/no value gives way to previous. Answers the check.
    ValueCheck editCell(std::size_t row, const std::string& text, const std::string& previous);
    /// @brief Checks every value and writes the ones that differ, after a backup.
    void write(Clock::time_point now);
    /// @brief Whether an export has values to save (else it tells NothingToExport).
    bool mayExport();
    /// @brief Saves the known values to the file.
    void exportTo(const std::filesystem::path& file);
    /// @brief Takes the settings of a file.
    void importFrom(const std::filesystem::path& file);
    /// @brief The cells take the catalogue's values (`refreshGrid`).
    void showCatalogue();
    /// @brief The cells as the window shows them now (the grid may hold texts the session did
    /// not see change); rows not on the board keep theirs.
    void takeCells(const std::vector<std::string>& cells);

    // ---- What the window shows ----
    const SettingsCatalogue& catalogue() const { return configdt_; }
    SettingsCatalogue& catalogue() { return configdt_; }
    /// @brief The value cells' texts.
    const std::vector<std::string>& cells() const { return cells_; }
    bool isAbsent(std::size_t row) const;
    CellMark cellMark(std::size_t row) const;
    /// @brief The board's value of a row, when its listing is known and names it.
    std::optional<std::string> boardValue(std::size_t row) const;
    /// @brief `isGettingConfig`.
    bool isGettingConfig() const { return listing_.collecting(); }
    /// @brief `isWritingConfig`: a write is under way (its backup listing included).
    bool isWritingConfig() const { return writing_ != nullptr || pendingWrite_.has_value(); }
    const std::string& recvString() const { return listing_.recvString(); }
    const std::filesystem::path& lastBackup() const { return lastBackup_; }
    const std::filesystem::path& backupFolder() const { return backupFolder_; }

  private:
    void tell(SettingsNotice notice) const;
    void tell(SettingsNotice::Kind kind) const;
    void changed() const;
    void requestListing(Clock::time_point now);
    void listingEnded(const ListingOutcome& outcome);
    std::size_t takeListing(const std::vector<SettingAssignment>& listed, bool replaceEdits);
    void reportListing(std::size_t named);
    void updatePresence(std::size_t row);
    void continueWrite(const ListingOutcome& outcome, Clock::time_point now);
    void stopWrite(SettingsNotice notice);
    std::optional<SettingsNotice> saveBackup();
    SettingsFileLine fileLine(std::size_t row, const std::string& value) const;
    void sendWriteLine(const std::optional<std::string>& line);
    void finishWrite(bool linkClosed = false);
    const BoardValues* board() const { return boardValues_ ? &*boardValues_ : nullptr; }

    SettingsCatalogue configdt_;
    std::filesystem::path backupFolder_;
    SettingsSessionListener listener_;
    SettingsFileCodec codec_;
    ListingParser listing_;
    std::vector<std::string> cells_;
    bool connected_ = false;
    /// What the board's latest complete listing held, if it named any setting of the catalogue.
    std::optional<BoardValues> boardValues_;
    /// The checked values of a write whose backup listing is under way.
    std::optional<std::vector<SettingAssignment>> pendingWrite_;
    std::unique_ptr<SettingsWriteSequence> writing_;
    std::filesystem::path lastBackup_;
    /// Rows whose imported value its row does not allow: marked while the value stays so.
    std::set<std::size_t> importFlagged_;
    /// Rows shown as not on this board.
    std::set<std::size_t> shownAbsent_;
    /// Settings the running write leaves out because the board does not have them, though the
    /// user gave them values.
    std::vector<std::string> notOnBoard_;
    /// Rows whose cell holds a value the user typed, or whose value the user imported.
    std::set<std::size_t> typedRows_;
    std::set<std::size_t> importedRows_;
    /// The listing under way was asked for by a Refresh that replaces the user's values.
    bool listingReplacesEdits_ = false;
    bool cellChecked_ = false;
    /// What the board sent since the link opened (its tail): a silent board's loader text.
    std::string heard_;
};

}  // namespace vexlo::params
