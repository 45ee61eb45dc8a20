// What a board sends the WiFi window, in pieces of any size: the lines it is cut into, how each
// is classified and what the board said about its WiFi do not depend on where the pieces end,
// and no line holds a line end or grows past its bound.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "wifi/board_line.h"
#include "wifi/board_network_watch.h"
#include "wifi/wifi_checks.h"

using namespace vexlo::wifi;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    std::vector<std::size_t> cuts;
    for (int i = input.ConsumeIntegralInRange(0, 8); i > 0; --i)
        cuts.push_back(input.ConsumeIntegralInRange<std::size_t>(1, 600));
    const std::string received = input.ConsumeRemainingBytesAsString();

    BoardLineSplitter whole;
    BoardNetworkWatch wholeWatch;
    const std::vector<std::string> lines = whole.feed(received);
    wholeWatch.feed(received);

    BoardLineSplitter pieces;
    BoardNetworkWatch piecesWatch;
    std::vector<std::string> pieceLines;
    std::size_t at = 0;
    for (std::size_t i = 0; at < received.size(); ++i) {
        const std::size_t length = cuts.empty() ? 1 : cuts[i % cuts.size()];
        const std::string piece = received.substr(at, length);
        at += piece.size();
        for (std::string& line : pieces.feed(piece))
            pieceLines.push_back(std::move(line));
        piecesWatch.feed(piece);
    }
    FUZZ_CHECK(pieceLines == lines, "the lines do not depend on where the pieces end");
    FUZZ_CHECK(piecesWatch.state() == wholeWatch.state(),
               "what the board said about its WiFi does not depend on the pieces");

    for (const std::string& line : lines) {
        FUZZ_CHECK(!line.empty(), "no empty line");
        FUZZ_CHECK(line.size() <= BoardLineSplitter::kMaxLine, "a line stays within its bound");
        FUZZ_CHECK(line.find_first_of("\r\n") == std::string::npos, "a line holds no line end");
        const BoardLineKind kind = classifyBoardLine(line);
        FUZZ_CHECK(classifyBoardLine(" " + line + "\r") == kind, "blanks around do not count");
        if (validateIP(line)) {
            const BoardAddressKind address = classifyBoardAddress(line, wholeWatch.state());
            FUZZ_CHECK(address != BoardAddressKind::OwnAccessPoint ||
                           wholeWatch.state() == BoardNetwork::OwnAccessPoint,
                       "an access point's address only after the board said it started one");
        }
    }
    return 0;
}
