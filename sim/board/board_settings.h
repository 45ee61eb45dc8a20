#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace vexlo::sim {

/// @brief The numbered settings of the simulated controller, in key order, with their values
/// as the firmware prints them ("10", "0.010", "250.000").
class BoardSettings {
  public:
    /// @brief The listing of an ESP32 Grbl firmware: the classic settings and axis settings
    /// for six axes ($100..$135).
    static BoardSettings esp32();
    /// @brief The 34 settings of classic Grbl 1.1.
    static BoardSettings classic();
    /// @brief Reads "$N=value" lines (other lines are skipped); throws std::runtime_error.
    static BoardSettings load(const std::filesystem::path& file);

    /// @brief Writes the listing as "$N=value" lines; false when the file cannot be written.
    bool save(const std::filesystem::path& file) const;

    bool has(int key) const { return values_.count(key) != 0; }
    const std::string& value(int key) const { return values_.at(key); }
    void set(int key, std::string value) { values_[key] = std::move(value); }
    const std::map<int, std::string>& values() const { return values_; }

  private:
    std::map<int, std::string> values_;
};

}  // namespace vexlo::sim
