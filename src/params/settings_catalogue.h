#pragma once

#include <functional>
#include <string>
#include <vector>

#include "params/setting_assignment.h"
#include "params/setting_row.h"

namespace vexlo::params {

/// @brief The controller's numbered settings in their fixed order (`configdt`).
class SettingsCatalogue {
  public:
    /// @brief Turns a source text into the interface language.
    using Translate = std::function<std::string(const std::string&)>;

    /// @brief Builds the rows, every value unknown (empty); keys, labels, units and descriptions
    /// pass through translate once, here.
    explicit SettingsCatalogue(const Translate& translate = {});

    const std::vector<SettingRow>& rows() const { return rows_; }
    std::size_t size() const { return rows_.size(); }
    const SettingRow& operator[](std::size_t index) const { return rows_[index]; }

    /// @brief The first row whose key equals the text exactly, or nullptr.
    const SettingRow* find(const std::string& key) const;
    /// @brief The row's place in the catalogue, or -1.
    int indexOf(const std::string& key) const;

    /// @brief Replaces the value of the row with that key; false when no row has the key.
    bool setValue(const std::string& key, const std::string& value);
    void setValueAt(std::size_t index, const std::string& value) { rows_[index].value = value; }
    /// @brief Sets each assignment whose key a row has; answers how many were taken.
    std::size_t apply(const std::vector<SettingAssignment>& assignments);

  private:
    std::vector<SettingRow> rows_;
};

/// @brief The untranslated source texts of the catalogue, in row order (for exports whose code
/// page cannot hold a translated label).
const std::vector<SettingRow>& sourceSettingRows();

}  // namespace vexlo::params
