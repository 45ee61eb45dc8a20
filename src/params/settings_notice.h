#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "params/loader_sign.h"
#include "params/settings_file.h"
#include "params/settings_write_sequence.h"
#include "params/value_check.h"

namespace vexlo::params {

/// @brief What a settings session has to tell the user; the window words it in the interface
/// language. Only the fields its kind names are filled in.
struct SettingsNotice {
    enum class Kind {
        Reading,         ///< the board's settings are being read
        ListingTaken,    ///< count settings read; keys: not on this board; kept: user values kept
        ListingUnknown,  ///< the listing named no setting of the catalogue
        ListingRefused,  ///< the board answered the request with reply
        ListingSilent,   ///< no "ok" in time; loader: what was heard
        PortLost,        ///< the port failed while connected (detail)
        NotConnected,    ///< refresh or write while the link is closed
        BusyWriting,     ///< write while a write runs
        RefreshWhileWriting,  ///< refresh while a write runs
        BusyReading,          ///< write while a listing runs
        ValueRefused,         ///< a write's check refused row (check)
        NothingToWrite,       ///< no value known yet
        BackingUp,            ///< the write reads the board afresh for its backup
        WriteStopped,         ///< nothing written; stop says why
        NothingDiffers,       ///< the board holds every value already; keys: left out
        Writing,              ///< backup saved at path, count settings being written
        WriteEnded,           ///< results, path (backup), keys: left out, linkClosed
        NothingToExport,      ///< no value known yet
        Exported,             ///< count to path; keys: not on this board; unknown: without value
        FileFailed,           ///< the settings file at path could not be read or written (file)
        ImportedNothing,      ///< path held no usable setting; keys: not on this board
        Imported,             ///< count from path; keys, unknown, lines, refused
    };
    /// @brief Why a write sent nothing.
    enum class Stop {
        ListingRefused,  ///< reply
        ListingSilent,   ///< loader
        ListingUnknown,
        BackupFailed,  ///< path, detail
        LinkClosed,    ///< before the backup
    };

    Kind kind = Kind::Reading;
    Stop stop = Stop::LinkClosed;
    std::size_t count = 0;
    std::size_t kept = 0;
    std::string path;
    std::string reply;
    std::string detail;
    LoaderSign loader = LoaderSign::None;
    std::vector<std::string> keys;
    std::vector<std::string> unknown;
    std::size_t lines = 0;
    /// The row and the check a value failed (ValueRefused).
    std::size_t row = 0;
    ValueCheck check = ValueCheck::Ok;
    /// Imported values their rows do not allow: catalogue indexes.
    std::vector<std::size_t> refused;
    /// A settings file's failure, and whether it was being written (FileFailed).
    SettingsFileError fileError = SettingsFileError::None;
    bool writingFile = false;
    /// The write's lines and what became of them (WriteEnded).
    std::vector<SettingWriteResult> results;
    bool succeeded = false;
    bool linkClosed = false;
};

}  // namespace vexlo::params
