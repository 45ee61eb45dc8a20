// The board's answer to "$$", arriving in pieces of any size: the outcome does not depend on
// where the pieces were cut, and a listing's settings are trimmed key=value pairs.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "params/listing_parser.h"

using namespace vexlo::params;

namespace {

std::optional<ListingOutcome> feed(ListingParser& parser, std::string_view text,
                                   const std::vector<std::size_t>& pieces) {
    const auto now = ListingParser::Clock::now();
    std::size_t position = 0;
    for (std::size_t i = 0; position < text.size(); ++i) {
        std::size_t piece = i < pieces.size() ? pieces[i] : text.size();
        piece = std::min(piece, text.size() - position);
        auto outcome = parser.receive(text.substr(position, piece), now);
        position += piece;
        if (outcome)
            return outcome;
    }
    return parser.tick(now + std::chrono::hours(1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    std::vector<std::size_t> pieces(input.ConsumeIntegralInRange<std::size_t>(0, 16));
    for (std::size_t& piece : pieces)
        piece = input.ConsumeIntegralInRange<std::size_t>(1, 32);
    const std::string text = input.ConsumeRemainingBytesAsString();

    ListingParser atOnce, inPieces;
    atOnce.start(ListingParser::Clock::now());
    inPieces.start(ListingParser::Clock::now());
    auto whole = feed(atOnce, text, {text.size()});
    auto split = feed(inPieces, text, pieces);
    FUZZ_CHECK(whole && split, "a listing always ends, at the latest by its timeout");
    FUZZ_CHECK(whole->end == split->end && whole->settings == split->settings &&
                   whole->reply == split->reply,
               "the outcome does not depend on the pieces");
    FUZZ_CHECK(!atOnce.collecting() && atOnce.recvString().empty(), "an ended listing is reset");
    if (whole->end != ListingOutcome::End::Complete)
        FUZZ_CHECK(whole->settings.empty(), "only a complete listing gives settings");
    for (const SettingAssignment& setting : whole->settings) {
        FUZZ_CHECK(setting.value.find('=') == std::string::npos, "a value holds no '='");
        FUZZ_CHECK(setting.key.find('=') == std::string::npos, "a key holds no '='");
        for (const std::string* part : {&setting.key, &setting.value}) {
            FUZZ_CHECK(part->empty() || (part->front() != ' ' && part->back() != ' '),
                       "keys and values are trimmed");
            FUZZ_CHECK(part->find_first_of("\r\n") == std::string::npos, "no line ends inside");
        }
    }
    return 0;
}
