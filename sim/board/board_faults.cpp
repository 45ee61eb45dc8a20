#include "board_faults.h"

namespace vexlo::sim {

std::vector<std::string> BoardFaults::deliver(const std::string& text) {
    std::string noisy;
    if (chance(rates_.noiseLineRate)) {
        // Garbage ended like a line, as a glitch on the wire between two replies reads.
        std::uniform_int_distribution<int> length(1, 24), byte(0, 255);
        for (int i = length(random_); i > 0; --i)
            noisy += static_cast<char>(byte(random_));
        noisy += "\r\n";
    }
    for (char c : text)
        noisy += chance(rates_.byteNoiseRate) ? static_cast<char>(random_() & 0xFF) : c;

    std::vector<std::string> pieces;
    if (rates_.maxPiece == 0) {
        pieces.push_back(std::move(noisy));
        return pieces;
    }
    std::uniform_int_distribution<std::size_t> size(1, rates_.maxPiece);
    for (std::size_t at = 0; at < noisy.size();) {
        const std::size_t piece = size(random_);
        pieces.push_back(noisy.substr(at, piece));
        at += piece;
    }
    return pieces;
}

}  // namespace vexlo::sim
