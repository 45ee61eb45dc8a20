#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexlo::sim {

/// @brief The simulated chip's SPI NOR flash: erase sets whole 4 KB sectors to 0xFF, program
/// can only clear bits, addresses wrap at the flash size like a real part's. Optionally backed
/// by a file: loaded at start, changed sectors written back after each command.
class SimFlash {
  public:
    SimFlash(std::uint32_t size, const std::string& file, bool forgetful);
    ~SimFlash();
    SimFlash(const SimFlash&) = delete;
    SimFlash& operator=(const SimFlash&) = delete;

    std::uint32_t size() const { return static_cast<std::uint32_t>(bytes_.size()); }
    /// @brief Erases the sectors that [offset, offset + length) touches; answers how many.
    std::uint32_t erase(std::uint32_t offset, std::uint32_t length);
    /// @brief Programs bytes (new = old AND data).
    void program(std::uint32_t address, const std::uint8_t* data, std::size_t length);
    /// @brief MD5 of a region, lower-case hex.
    std::string md5(std::uint32_t address, std::uint32_t length) const;
    /// @brief Writes changed sectors to the backing file.
    void save();

  private:
    std::vector<std::uint8_t> bytes_;
    std::vector<bool> dirty_;
    int fd_ = -1;
    bool forgetful_;
};

}  // namespace vexlo::sim
