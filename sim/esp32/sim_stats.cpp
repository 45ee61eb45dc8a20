#include "sim_stats.h"

#include <cstdio>
#include <fstream>

namespace vexlo::sim {

void SimStats::save(const std::string& file) const {
    if (file.empty())
        return;
    const std::string temporary = file + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out.precision(6);
        out << std::fixed;
        out << "rx_bytes=" << rxBytes << "\n"
            << "tx_bytes=" << txBytes << "\n"
            << "line_seconds=" << lineSeconds << "\n"
            << "erase_seconds=" << eraseSeconds << "\n"
            << "program_seconds=" << programSeconds << "\n"
            << "md5_seconds=" << md5Seconds << "\n"
            << "upload_seconds=" << uploadSeconds << "\n"
            << "busy_seconds=" << busySeconds() << "\n"
            << "erased_sectors=" << erasedSectors << "\n"
            << "erased_blocks=" << erasedBlocks << "\n"
            << "programmed_bytes=" << programmedBytes << "\n"
            << "flash_data_blocks=" << flashDataBlocks << "\n"
            << "read_bytes=" << readBytes << "\n"
            << "read_seconds=" << readSeconds << "\n"
            << "read_line_seconds=" << readLineSeconds << "\n"
            << "boards=" << boardWrites.size() << "\n"
            << "board_writes=";
        for (std::size_t i = 0; i < boardWrites.size(); ++i)
            out << (i ? "," : "") << boardWrites[i];
        out << "\n";
    }
    std::rename(temporary.c_str(), file.c_str());
}

}  // namespace vexlo::sim
