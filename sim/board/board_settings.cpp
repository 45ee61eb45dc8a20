#include "board_settings.h"

#include <fstream>
#include <stdexcept>

namespace vexlo::sim {

namespace {

const std::map<int, std::string> kClassic = {
    {0, "10"},         {1, "25"},         {2, "0"},         {3, "0"},         {4, "0"},
    {5, "0"},          {6, "0"},          {10, "1"},        {11, "0.010"},    {12, "0.002"},
    {13, "0"},         {20, "0"},         {21, "0"},        {22, "0"},        {23, "0"},
    {24, "25.000"},    {25, "500.000"},   {26, "250"},      {27, "1.000"},    {30, "1000"},
    {31, "0"},         {32, "1"},         {100, "80.000"},  {101, "80.000"},  {102, "250.000"},
    {110, "6000.000"}, {111, "6000.000"}, {112, "500.000"}, {120, "500.000"}, {121, "500.000"},
    {122, "10.000"},   {130, "400.000"},  {131, "400.000"}, {132, "50.000"},
};

}  // namespace

BoardSettings BoardSettings::classic() {
    BoardSettings settings;
    settings.values_ = kClassic;
    return settings;
}

BoardSettings BoardSettings::esp32() {
    BoardSettings settings = classic();
    // Axes A, B and C beside X, Y and Z: steps/mm, max rate, acceleration, max travel.
    const char* perGroup[4][3] = {{"100.000", "100.000", "100.000"},
                                  {"1000.000", "1000.000", "1000.000"},
                                  {"200.000", "200.000", "200.000"},
                                  {"300.000", "300.000", "300.000"}};
    for (int group = 0; group < 4; ++group) {
        for (int axis = 3; axis < 6; ++axis) {
            settings.values_[100 + 10 * group + axis] = perGroup[group][axis - 3];
        }
    }
    return settings;
}

BoardSettings BoardSettings::load(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in)
        throw std::runtime_error("cannot read " + file.string());
    BoardSettings settings;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        auto equals = line.find('=');
        if (line.size() < 3 || line[0] != '$' || equals == std::string::npos)
            continue;
        try {
            std::size_t used = 0;
            int key = std::stoi(line.substr(1, equals - 1), &used);
            if (used != equals - 1)
                continue;
            settings.values_[key] = line.substr(equals + 1);
        } catch (const std::exception&) {
        }
    }
    return settings;
}

bool BoardSettings::save(const std::filesystem::path& file) const {
    std::filesystem::path temporary = file;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::trunc);
        for (const auto& [key, value] : values_)
            out << '$' << key << '=' << value << '\n';
        if (!out.flush())
            return false;
    }
    std::error_code error;
    std::filesystem::rename(temporary, file, error);
    return !error;
}

}  // namespace vexlo::sim
