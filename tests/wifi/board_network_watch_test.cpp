#include <gtest/gtest.h>

#include "wifi/board_network_watch.h"

using namespace vexlo::wifi;

TEST(BoardNetworkWatch, FollowsTheBoardsWifiMessagesInPiecesOfAnySize) {
    struct Case {
        std::string received;
        BoardNetwork expected;
    };
    const Case cases[] = {
        {"", BoardNetwork::Unknown},
        {"[MSG:Connecting.]\r\n[MSG:Connecting.]\r\nok\r\n", BoardNetwork::Unknown},
        {"[MSG:Connecting.]\r\nok\r\n[MSG:Connected with 192.168.1.57]\r\n", BoardNetwork::Joined},
        {"[MSG:Cannot connect to Studio2G]\r\n[MSG:AP Started]\r\nok\r\n",
         BoardNetwork::OwnAccessPoint},
        // As the firmware words it: a fall-back's disconnect does not undo it.
        {"[MSG:Cannot connect to Studio2G]\r\n[MSG:Disconnected]\r\n"
         "[MSG:Local access point GRBL_ESP started, 192.168.0.1]\r\n",
         BoardNetwork::OwnAccessPoint},
        {"[MSG:Connected with 10.0.0.7]\n[MSG:Disconnected]\n", BoardNetwork::Unknown},
        {"[MSG:AP Started]\r\n[MSG:Connected with 10.0.0.7]\r\n", BoardNetwork::Joined},
        {"[MSG:Cannot connect to Studio2G]", BoardNetwork::Unknown},  // not a whole line yet
        {"ok [MSG:Connected with 1.2.3.4]\r\n", BoardNetwork::Unknown},
    };
    for (const Case& c : cases) {
        for (std::size_t pieceSize : {std::size_t{1}, std::size_t{7}, c.received.size() + 1}) {
            BoardNetworkWatch watch;
            for (std::size_t at = 0; at < c.received.size(); at += pieceSize)
                watch.feed(std::string_view(c.received).substr(at, pieceSize));
            EXPECT_EQ(watch.state(), c.expected) << c.received << " in pieces of " << pieceSize;
        }
    }

    BoardNetworkWatch watch;
    watch.feed("[MSG:Cannot connect to Studio2G]\r\n");
    watch.reset();
    EXPECT_EQ(watch.state(), BoardNetwork::Unknown);
}

TEST(BoardNetworkWatch, JudgesTheReportedAddress) {
    EXPECT_EQ(classifyBoardAddress("0.0.0.0", BoardNetwork::Unknown),
              BoardAddressKind::NotConnected);
    EXPECT_EQ(classifyBoardAddress("000.0.0.00", BoardNetwork::OwnAccessPoint),
              BoardAddressKind::NotConnected);
    EXPECT_EQ(classifyBoardAddress("192.168.0.1", BoardNetwork::OwnAccessPoint),
              BoardAddressKind::OwnAccessPoint);
    EXPECT_EQ(classifyBoardAddress("192.168.0.1", BoardNetwork::Unknown),
              BoardAddressKind::OnNetwork);
    EXPECT_EQ(classifyBoardAddress("10.0.0.10", BoardNetwork::Joined), BoardAddressKind::OnNetwork);
}
