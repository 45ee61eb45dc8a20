#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace vexlo::gcode {

/// @brief What a move of the job's path does.
enum class MoveKind : std::uint8_t {
    Rapid,                ///< G0: travel with the laser off
    Cut,                  ///< G1 and other straight moves
    ClockwiseArc,         ///< G2 in the XY plane
    CounterClockwiseArc,  ///< G3 in the XY plane
    Unknown,  ///< in the lines of a piece before its first motion word: the mode it started in
};

/// @brief One move in the XY plane, from the end of the move before it (the first from X0 Y0).
struct PathMove {
    static constexpr float kNone = std::numeric_limits<float>::quiet_NaN();

    float x = kNone;  ///< where it ends; none for an axis that no word of a piece whose start
    float y = kNone;  ///< is not known yet has set: it is still where the piece started
    float i = kNone;  ///< arcs: the centre, from the move's start (I and J), or
    float j = kNone;
    float r = kNone;  ///< the radius (shorter arc when positive, longer when negative)
    MoveKind kind = MoveKind::Cut;

    bool isArc() const {
        return kind == MoveKind::ClockwiseArc || kind == MoveKind::CounterClockwiseArc;
    }
};

/// @brief The moves of a job, reduced to a number that can be drawn at once: past the budget,
/// neighbouring straight moves of the same kind are joined, and then any neighbours (an arc so
/// joined becomes a straight cut). Memory stays within the budget however long the job.
class JobPath {
  public:
    static constexpr std::size_t kDefaultBudget = std::size_t{1} << 14;

    explicit JobPath(std::size_t budget = kDefaultBudget) : budget_(budget < 4 ? 4 : budget) {}

    void add(const PathMove& move) {
        moves_.push_back(move);
        if (moves_.size() > budget_)
            reduce();
    }
    /// @brief Appends the moves of the path that follows this one.
    void append(const JobPath& next);
    /// @brief Gives the moves of the lines before the first motion word their kind, and their
    /// axes not set yet their place, now that the state where the piece started is known.
    void resolveStart(MoveKind startKind, float startX, float startY);

    const std::vector<PathMove>& moves() const { return moves_; }
    std::size_t budget() const { return budget_; }
    void setBudget(std::size_t budget);

  private:
    void reduce();
    void reduceToBudget();

    std::vector<PathMove> moves_;
    std::size_t budget_;
};

}  // namespace vexlo::gcode
