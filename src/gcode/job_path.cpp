#include "gcode/job_path.h"

#include <cstdint>

namespace vexlo::gcode {

namespace {

bool straight(MoveKind kind) {
    return kind == MoveKind::Rapid || kind == MoveKind::Cut;
}

// The later of two neighbours standing for both: where it ends, as a straight move from where
// the first began.
PathMove joined(const PathMove& first, const PathMove& second) {
    PathMove move = second;
    if (std::isnan(move.x))
        move.x = first.x;
    if (std::isnan(move.y))
        move.y = first.y;
    if (!straight(second.kind) || first.kind != second.kind) {
        bool travel = first.kind == MoveKind::Rapid && second.kind == MoveKind::Rapid;
        move.kind = travel ? MoveKind::Rapid : MoveKind::Cut;
        move.i = move.j = move.r = PathMove::kNone;
    }
    return move;
}

}  // namespace

void JobPath::append(const JobPath& next) {
    if (moves_.capacity() < 2 * budget_ + 1)
        moves_.reserve(2 * budget_ + 1);
    moves_.insert(moves_.end(), next.moves_.begin(), next.moves_.end());
    reduceToBudget();
}

void JobPath::setBudget(std::size_t budget) {
    budget_ = budget < 4 ? 4 : budget;
    reduceToBudget();
}

void JobPath::resolveStart(MoveKind startKind, float startX, float startY) {
    for (PathMove& move : moves_) {
        bool known = !std::isnan(move.x) && !std::isnan(move.y) && move.kind != MoveKind::Unknown;
        // An axis no word of the piece has set yet is where the piece started.
        if (std::isnan(move.x))
            move.x = startX;
        if (std::isnan(move.y))
            move.y = startY;
        if (move.kind == MoveKind::Unknown) {
            move.kind = startKind;
            if (!move.isArc())
                move.i = move.j = move.r = PathMove::kNone;
            else if (std::isnan(move.i) && std::isnan(move.j) && std::isnan(move.r))
                move.kind = MoveKind::Cut;
        }
        if (known)
            break;  // the moves after it are known from here on
    }
}

void JobPath::reduceToBudget() {
    // Moves of a kind not known yet are never joined: a path of those alone stays as it is.
    for (std::size_t before = SIZE_MAX; moves_.size() > budget_ && moves_.size() < before;) {
        before = moves_.size();
        reduce();
    }
}

void JobPath::reduce() {
    // First only straight neighbours of one kind, where the drawing loses least; all neighbours
    // when that was not enough.
    for (bool anyNeighbours : {false, true}) {
        std::size_t kept = 0;
        std::size_t k = 0;
        for (; k + 1 < moves_.size(); k += 2) {
            const PathMove& first = moves_[k];
            const PathMove& second = moves_[k + 1];
            bool join = first.kind != MoveKind::Unknown && second.kind != MoveKind::Unknown &&
                        (anyNeighbours || (straight(first.kind) && first.kind == second.kind));
            if (join) {
                moves_[kept++] = joined(first, second);
            } else {
                PathMove keepSecond = second;
                moves_[kept++] = first;
                moves_[kept++] = keepSecond;
            }
        }
        if (k < moves_.size())
            moves_[kept++] = moves_[k];
        moves_.resize(kept);
        if (moves_.size() <= budget_ * 3 / 4)
            return;
    }
}

}  // namespace vexlo::gcode
