#include "gcode/scan_pieces.h"

#include <algorithm>

namespace vexlo::gcode {

namespace {

// The offset just after the first line end at or after from, or size when there is none.
std::uint64_t lineStartAfter(ByteFile& in, std::uint64_t from, std::uint64_t size) {
    if (from >= size || !in.seek(from))
        return size;
    char block[4096];
    std::uint64_t at = from;
    bool afterCr = false;
    while (std::size_t got = in.read(block, sizeof block)) {
        for (std::size_t i = 0; i < got; ++i, ++at) {
            if (afterCr)
                return block[i] == '\n' ? at + 1 : at;
            if (block[i] == '\n')
                return at + 1;
            afterCr = block[i] == '\r';
        }
    }
    return afterCr ? at : size;
}

}  // namespace

std::vector<Piece> cutIntoPieces(const std::filesystem::path& source, std::uint64_t size,
                                 ScanSplit split) {
    std::vector<std::uint64_t> starts{0};
    ByteFile in;
    if (size > 0 && size >= split.piecesFrom && in.open(source, ByteFile::Mode::Read)) {
        std::uint64_t pieceSize = std::max<std::uint64_t>(split.pieceSize, 1);
        for (std::uint64_t at = pieceSize; at < size; at += pieceSize) {
            if (starts.back() >= at)
                continue;  // a long line went past this cut already
            std::uint64_t start = lineStartAfter(in, at, size);
            if (start >= size)
                break;
            starts.push_back(start);
        }
    }
    std::vector<Piece> pieces(starts.size());
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        pieces[k].begin = starts[k];
        if (k + 1 < pieces.size())
            pieces[k].end = starts[k + 1];
    }
    pieces.front().tracker = BoundsTracker();  // the start of the program is known
    return pieces;
}

void PieceBoard::markDone(std::size_t k) {
    std::lock_guard lock(mutex_);
    done_[k] = true;
}

std::pair<std::size_t, std::uint64_t> PieceBoard::doneInOrder() {
    std::lock_guard lock(mutex_);
    while (inOrder_ < pieces_.size() && done_[inOrder_])
        linesInOrder_ += pieces_[inOrder_++].lines;
    return {inOrder_, linesInOrder_};
}

}  // namespace vexlo::gcode
