#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "params/listing_parser.h"
#include "params/settings_catalogue.h"

namespace vexlo::params {
namespace {

using namespace std::chrono_literals;
using Clock = ListingParser::Clock;
using End = ListingOutcome::End;

// Part of a classic Grbl listing: it has $32 (laser mode), lacks $28, and prints numbers with
// three decimals; an unasked message holding "ok" comes in between.
const std::string kListing =
    "$0=10\r\n$1=25\r\n$11=0.010\r\n$24=25.000\r\n[MSG:Caution: Unlocked ok]\r\n"
    "$30=1000\r\n$32=1\r\n$103=8\r\n$132=200.000\r\nok\r\n";

TEST(ListingParser, ParsesAListingSplitAcrossReadsOnceItsOkLineArrived) {
    ListingParser parser;
    Clock::time_point now{};
    parser.start(now);
    EXPECT_TRUE(parser.collecting());

    std::optional<ListingOutcome> outcome;
    // Pieces split inside a line, inside "ok" and between CR and LF.
    std::size_t from = 0;
    for (std::size_t cut : {std::size_t{7}, std::size_t{13}, std::size_t{40}, std::size_t{61},
                            std::size_t{100}, kListing.size() - 3, kListing.size() - 2}) {
        outcome = parser.receive(std::string_view(kListing).substr(from, cut - from), now);
        from = cut;
        ASSERT_FALSE(outcome) << "ended early at " << cut;
    }
    outcome = parser.receive(std::string_view(kListing).substr(kListing.size() - 2), now);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->end, End::Complete);
    EXPECT_FALSE(parser.collecting());
    EXPECT_TRUE(parser.recvString().empty());

    SettingsCatalogue catalogue;
    catalogue.setValue("$28", "5000");
    catalogue.apply(outcome->settings);
    EXPECT_EQ(catalogue.find("$0")->value, "10");
    EXPECT_EQ(catalogue.find("$11")->value, "0.010");
    EXPECT_EQ(catalogue.find("$24")->value, "25.000");
    EXPECT_EQ(catalogue.find("$132")->value, "200.000");
    EXPECT_EQ(catalogue.find("$28")->value, "5000");  // not listed: kept
    EXPECT_EQ(catalogue.find("$2")->value, "");       // not listed, never known
}

TEST(ListingParser, ReadsLineFeedOnlyListingsAndTwoEqualSigns) {
    ListingParser parser;
    parser.start({});
    auto outcome = parser.receive("Grbl 1.1h ['$' for help]\n$0=7=9\n$4 = 1\nok\n$1=99\n", {});
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->settings, (std::vector<SettingAssignment>{{"$0", "7"}, {"$4", "1"}}));
    // Text after the "ok" is dropped, and nothing is collected until the next request.
    EXPECT_FALSE(parser.receive("$2=3\nok\n", {}));
}

TEST(ListingParser, AsksAgainAfterABannerAndForgetsWhatCameBefore) {
    ListingParser parser(5s);
    Clock::time_point start = Clock::now();
    parser.start(start);
    EXPECT_FALSE(parser.receive("$0=99\r\n", start));
    EXPECT_FALSE(parser.takeRequestAgain());
    EXPECT_FALSE(parser.receive("\r\nGrbl 1.1h ['$' for help]\r\n", start + 4s));
    EXPECT_TRUE(parser.takeRequestAgain());
    EXPECT_FALSE(parser.takeRequestAgain()) << "asked once per banner";
    EXPECT_FALSE(parser.tick(start + 6s)) << "the banner starts the wait anew";
    std::optional<ListingOutcome> outcome = parser.receive("$1=25\r\nok\r\n", start + 6s);
    ASSERT_TRUE(outcome);
    ASSERT_EQ(outcome->settings.size(), 1u);
    EXPECT_EQ(outcome->settings[0].key, "$1");
}

TEST(ListingParser, EndsOnAnErrorAnswerOrAfterTheTimeout) {
    ListingParser parser(5s);
    Clock::time_point start{};
    parser.start(start);
    auto error = parser.receive("error:8\r\n", start);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->end, End::BoardError);
    EXPECT_EQ(error->reply, "error:8");

    parser.start(start);
    EXPECT_FALSE(parser.receive("$0=10\r\n$1=2", start + 1s));
    EXPECT_FALSE(parser.tick(start + 4s));
    // A second request restarts the timeout and keeps what was collected.
    parser.start(start + 4s);
    EXPECT_FALSE(parser.tick(start + 6s));
    auto timedOut = parser.tick(start + 9s);
    ASSERT_TRUE(timedOut);
    EXPECT_EQ(timedOut->end, End::TimedOut);
    EXPECT_TRUE(timedOut->settings.empty());
    EXPECT_FALSE(parser.collecting());
    // A refresh after the timeout works again.
    parser.start(start + 10s);
    auto again = parser.receive("$1=5\r\nok\r\n", start + 10s);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->settings, (std::vector<SettingAssignment>{{"$1", "5"}}));
}

}  // namespace
}  // namespace vexlo::params
