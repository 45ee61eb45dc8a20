#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vexlo::flashing {

/// @brief What a single-port job is doing now, as its status names it.
enum class JobPhase { Connecting, BackingUp, Writing, Verifying, Erasing };

/// @brief Follows a job through the engine's lines: its phase, and one share of the whole job
/// (backup, write and verify together) that only grows, 0 to 100.
///
/// The backup's "Reading at … (n %)" fills the first half when there is a backup; the write fills
/// the rest, each region by its size as the "Flash will be erased from … to …" lines give it,
/// its "Hash of data verified." closing the region's share.
class JobProgress {
  public:
    /// @brief A write job (with or without a backup first), or an erase job.
    JobProgress(bool erase, bool backupFirst);

    /// @brief Takes one text the engine or the worker wrote; true when the phase or the share
    /// changed.
    bool read(std::string_view text);

    JobPhase phase() const { return phase_; }
    /// @brief The share done; nothing before the first one is known (an erase never has one).
    std::optional<int> percent() const { return percent_; }

  private:
    struct Region {
        std::uint64_t start = 0;
        std::uint64_t end = 0;  ///< one past the last byte
    };

    void readLine(std::string_view line);
    void setShare(double share);
    std::size_t regionAt(std::uint64_t address) const;
    double writeShareBefore(std::size_t region) const;

    bool backupFirst_;
    JobPhase phase_ = JobPhase::Connecting;
    std::optional<int> percent_;
    std::vector<Region> regions_;
    std::size_t current_ = 0;  ///< the region being written or verified
    bool changed_ = false;
};

}  // namespace vexlo::flashing
