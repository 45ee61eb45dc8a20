#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace vexlo::sim {

/// @brief Seeded random faults of the line and the chip, for soaks: the same seed gives the same
/// faults for the same exchange, so a failing run can be replayed with its seed.
struct FaultRates {
    std::uint64_t seed = 0;
    double corruptRate = 0;  ///< chance of a response frame being spoiled (a flipped byte)
    double dropRate = 0;     ///< chance of a response frame losing a few bytes
    std::optional<unsigned> vanishAfterResponses;  ///< gone instead of the Nth response
    double slowFactor = 1;  ///< the chip's busy times (erase, program, MD5) times this

    bool any() const {
        return corruptRate > 0 || dropRate > 0 || vanishAfterResponses || slowFactor != 1;
    }
};

/// @brief Takes a fault option and its value; false when the option is not one of these.
bool parseFaultOption(const std::string& option, const std::string& value, FaultRates& rates);
/// @brief Whether the option takes a value and belongs here.
bool isFaultOption(const std::string& option);
/// @brief The usage lines of the fault options.
const char* faultUsage();

/// @brief Draws the faults of each response as it goes out.
class FaultPlan {
  public:
    explicit FaultPlan(const FaultRates& rates) : rates_(rates), random_(rates.seed) {}

    /// @brief Spoils or shortens a response frame as drawn; false when the chip vanishes
    /// instead of sending it.
    bool disturb(std::vector<std::uint8_t>& frame);
    /// @brief The time the chip works, slowed as planned.
    double busySeconds(double seconds) const { return seconds * rates_.slowFactor; }

  private:
    bool chance(double rate) {
        return rate > 0 && std::uniform_real_distribution<>(0, 1)(random_) < rate;
    }

    FaultRates rates_;
    std::mt19937_64 random_;
    unsigned responses_ = 0;
};

}  // namespace vexlo::sim
