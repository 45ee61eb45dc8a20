#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace vexlo::sim {

/// @brief Seeded random faults of the board's output line, for soaks: the same seed gives the
/// same faults for the same output, so a failing run can be replayed.
struct BoardFaultRates {
    std::uint64_t seed = 0;
    double noiseLineRate = 0;  ///< chance of a line of garbage before each output piece
    double byteNoiseRate = 0;  ///< chance of each output byte being replaced by a random one
    std::size_t maxPiece = 0;  ///< hand output out in random pieces of 1..maxPiece bytes (0: whole)
};

/// @brief Applies BoardFaultRates to the board's output.
class BoardFaults {
  public:
    explicit BoardFaults(const BoardFaultRates& rates) : rates_(rates), random_(rates.seed) {}

    /// @brief The output text as the faulty line delivers it, cut into pieces.
    std::vector<std::string> deliver(const std::string& text);

  private:
    bool chance(double rate) {
        return rate > 0 && std::uniform_real_distribution<>(0, 1)(random_) < rate;
    }

    BoardFaultRates rates_;
    std::mt19937_64 random_;
};

}  // namespace vexlo::sim
