#include <gtest/gtest.h>

#include "wifi/board_line.h"
#include "wifi/board_probe.h"
#include "wifi/board_requests.h"

using namespace std::chrono_literals;
using namespace vexlo::wifi;

namespace {

using Clock = std::chrono::steady_clock;
const Clock::time_point t0{};

}  // namespace

TEST(BoardLine, TellsTheFirmwaresLinesFromOthers) {
    using enum BoardLineKind;
    const std::pair<const char*, BoardLineKind> cases[] = {
        {"ok", Ok},
        {" ok\r", Ok},
        {"okay", Other},
        {"error:3", Error},
        {"<Idle|MPos:0.000,0.000,0.000|FS:0,0>", StatusReport},
        {"<Alarm|MPos:0.000,0.000,0.000|Bf:15,128|FS:0,0|Pn:XY>", StatusReport},
        {"Grbl 1.1h ['$' for help]", Banner},
        {"[MSG:Connecting.]", Feedback},
        {"[VER:1.1h.20190830:]", Feedback},
        {"ALARM:1", Feedback},
        {"$100=80.000", Feedback},
        {"rst:0x1 (POWERON_RESET),boot:0x3 (DOWNLOAD_BOOT(UART0/UART1/SDIO_REI_REO_V2))",
         DownloadMode},
        {"waiting for download", DownloadMode},
        {"rst:0x1 (POWERON_RESET),boot:0x13 (SPI_FAST_FLASH_BOOT)", Other},
        {"192.168.1.57", Other},
        {"$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47", Other},
        {"<", Other},
        {"[", Other},
    };
    for (const auto& [line, kind] : cases)
        EXPECT_EQ(classifyBoardLine(line), kind) << line;
}

TEST(BoardLine, SplitsPiecesIntoLines) {
    BoardLineSplitter splitter;
    EXPECT_TRUE(splitter.feed("<Idle|MPos").empty());
    EXPECT_EQ(splitter.feed(":0>\r\nok\r"), (std::vector<std::string>{"<Idle|MPos:0>", "ok"}));
    EXPECT_EQ(splitter.feed("\n\n192.168.0.1\nok\n"),
              (std::vector<std::string>{"192.168.0.1", "ok"}));
    // A device that never ends a line does not grow it without end.
    const std::vector<std::string> cut = splitter.feed(std::string(1200, 'x'));
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(cut[0].size(), BoardLineSplitter::kMaxLine);
}

TEST(BoardProbe, AsksAgainUntilTheFirmwareAnswersOrTheTimeRunsOut) {
    struct Case {
        const char* name;
        std::vector<const char*> heard;  // lines that come at once
        BoardProbe::State state;         // after five seconds
        BoardProbe::Silence silence;
    };
    using State = BoardProbe::State;
    using Silence = BoardProbe::Silence;
    const Case cases[] = {
        {"silent port", {}, State::Unanswered, Silence::Nothing},
        {"status report",
         {"<Idle|MPos:0.000,0.000,0.000|FS:0,0>"},
         State::Answered,
         Silence::Nothing},
        {"banner after a reset", {"Grbl 1.3a ['$' for help]"}, State::Answered, Silence::Nothing},
        {"another device", {"$GPGGA,123519,4807.038,N"}, State::Unanswered, Silence::ForeignText},
        {"download mode",
         {"ets Jun  8 2016 00:22:57", "rst:0x1 (POWERON_RESET),boot:0x3 (DOWNLOAD_BOOT(UART0))",
          "waiting for download"},
         State::Unanswered,
         Silence::DownloadMode},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoardProbe probe;
        probe.start(t0);
        for (const char* line : c.heard)
            probe.hear(classifyBoardLine(line));
        std::vector<BoardProbe::Step> steps;
        for (auto at = 100ms; at <= 6s; at += 100ms) {
            if (BoardProbe::Step step = probe.tick(t0 + at); step != BoardProbe::Step::None)
                steps.push_back(step);
        }
        EXPECT_EQ(probe.state(), c.state);
        EXPECT_EQ(probe.silence(), c.silence);
        if (c.state == State::Unanswered) {
            // The query again each second, then one give-up.
            using enum BoardProbe::Step;
            EXPECT_EQ(steps, (std::vector<BoardProbe::Step>{SendQuery, SendQuery, SendQuery,
                                                            SendQuery, GiveUp}));
        } else {
            EXPECT_TRUE(steps.empty());
        }
    }

    // A board that answers late still counts as answering.
    BoardProbe late;
    late.start(t0);
    while (late.tick(t0 + 6s) != BoardProbe::Step::None) {
    }
    ASSERT_EQ(late.state(), BoardProbe::State::Unanswered);
    late.hear(BoardLineKind::StatusReport);
    EXPECT_EQ(late.state(), BoardProbe::State::Answered);
    late.stop();
    late.hear(BoardLineKind::Ok);
    EXPECT_EQ(late.state(), BoardProbe::State::Off);
}

namespace {

/// Feeds the board's lines, all at one moment, and answers the requests they ended.
std::vector<BoardRequestEnd> hearAll(BoardRequests& requests, std::vector<const char*> lines,
                                     Clock::time_point at) {
    std::vector<BoardRequestEnd> ended;
    for (const char* line : lines) {
        if (auto end = requests.hear(classifyBoardLine(line), line, at))
            ended.push_back(*end);
    }
    return ended;
}

const std::vector<std::string> kCredentials = {"[ESP100]", "[ESP101]", "[ESP110]", "[ESP131]",
                                               "[ESP115]"};

}  // namespace

TEST(BoardRequests, EndsEachRequestWithItsRepliesOrItsTime) {
    using Outcome = BoardRequestEnd::Outcome;
    {
        SCOPED_TRACE("credentials taken, joining takes its time");
        BoardRequests requests;
        requests.sent(BoardAction::Credentials, kCredentials, t0);
        EXPECT_TRUE(hearAll(requests, {"ok", "<Idle|FS:0,0>", "ok", "ok", "ok"}, t0 + 1s).empty());
        // "[ESP115]ON" may take 30 s without a word; messages restart its time.
        EXPECT_TRUE(requests.tick(t0 + 25s).empty());
        EXPECT_TRUE(hearAll(requests, {"[MSG:Connecting.]"}, t0 + 25s).empty());
        EXPECT_TRUE(requests.tick(t0 + 50s).empty());
        const auto ended = hearAll(requests, {"ok", "[MSG:Connected with 192.168.1.57]"}, t0 + 51s);
        ASSERT_EQ(ended.size(), 1u);
        EXPECT_EQ(ended[0].action, BoardAction::Credentials);
        EXPECT_EQ(ended[0].outcome, Outcome::Answered);
        EXPECT_FALSE(requests.waiting());
    }
    {
        SCOPED_TRACE("a silent board: the first line's time, and later requests with it");
        BoardRequests requests;
        requests.sent(BoardAction::Credentials, kCredentials, t0);
        requests.sent(BoardAction::Address, {"[ESP111]"}, t0 + 1s);
        EXPECT_TRUE(requests.tick(t0 + 4900ms).empty());
        const auto ended = requests.tick(t0 + 5s);
        ASSERT_EQ(ended.size(), 2u);
        EXPECT_EQ(ended[0].outcome, Outcome::Unanswered);
        EXPECT_EQ(ended[0].command, "[ESP100]");
        EXPECT_EQ(ended[0].waited, 5s);
        EXPECT_EQ(ended[1].action, BoardAction::Address);
        EXPECT_FALSE(requests.waiting());
        EXPECT_TRUE(requests.tick(t0 + 60s).empty());
    }
    {
        SCOPED_TRACE("the first refusal is told once the request is answered");
        BoardRequests requests;
        requests.sent(BoardAction::Credentials, kCredentials, t0);
        EXPECT_TRUE(hearAll(requests, {"ok", "error:2", "ok", "error:81"}, t0).empty());
        const auto ended = hearAll(requests, {"ok"}, t0);
        ASSERT_EQ(ended.size(), 1u);
        EXPECT_EQ(ended[0].outcome, Outcome::Refused);
        EXPECT_EQ(ended[0].command, "[ESP101]");
        EXPECT_EQ(ended[0].reply, "error:2");
    }
}

TEST(BoardRequests, TakesTheAddressWithOrWithoutItsOk) {
    using Outcome = BoardRequestEnd::Outcome;
    // Current firmware: the address, then "ok", which belongs to it, not to the next request.
    BoardRequests requests;
    requests.sent(BoardAction::Address, {"[ESP111]"}, t0);
    auto ended = hearAll(requests, {"192.168.1.57", "ok"}, t0);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].action, BoardAction::Address);
    EXPECT_EQ(ended[0].outcome, Outcome::Answered);
    EXPECT_FALSE(requests.waiting());

    // Older firmware: the address alone; the next request's replies are its own.
    requests.sent(BoardAction::Address, {"[ESP111]"}, t0);
    EXPECT_EQ(hearAll(requests, {"0.0.0.0"}, t0).size(), 1u);
    requests.sent(BoardAction::Credentials, kCredentials, t0 + 2s);
    ended = hearAll(requests, {"ok", "ok", "ok", "ok", "ok"}, t0 + 3s);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].action, BoardAction::Credentials);

    // An "ok" without an address, and a refusal, end it too.
    requests.sent(BoardAction::Address, {"[ESP111]"}, t0);
    ended = hearAll(requests, {"IP: 192.168.1.57", "ok"}, t0);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].outcome, Outcome::Answered);
    requests.sent(BoardAction::Address, {"[ESP111]"}, t0);
    ended = hearAll(requests, {"error:3"}, t0);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].outcome, Outcome::Refused);
    EXPECT_EQ(ended[0].command, "[ESP111]");
}
