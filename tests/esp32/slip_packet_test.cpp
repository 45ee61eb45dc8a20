#include <gtest/gtest.h>

#include <vector>

#include "esp32/loader_packet.h"
#include "esp32/md5.h"
#include "esp32/slip_framing.h"

namespace vexlo::flashing {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct SlipCase {
    const char* name;
    Bytes packet;
    Bytes frame;
};

TEST(SlipFraming, EncodesAndDecodesEscapes) {
    const SlipCase cases[] = {
        {"plain", {0x01, 0x02}, {0xC0, 0x01, 0x02, 0xC0}},
        {"end byte", {0xC0}, {0xC0, 0xDB, 0xDC, 0xC0}},
        {"escape byte", {0xDB}, {0xC0, 0xDB, 0xDD, 0xC0}},
        {"escape sequences as data",
         {0xDB, 0xDC, 0xC0, 0xDD},
         {0xC0, 0xDB, 0xDD, 0xDC, 0xDB, 0xDC, 0xDD, 0xC0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(slipEncode(c.packet), c.frame);
        SlipDecoder decoder;
        decoder.feed(c.frame.data(), c.frame.size());
        auto event = decoder.next();
        ASSERT_TRUE(event);
        EXPECT_EQ(event->kind, SlipEvent::Kind::Frame);
        EXPECT_EQ(event->bytes, c.packet);
        EXPECT_FALSE(decoder.next());
    }
}

TEST(SlipFraming, DecodesAcrossChunksAndKeepsNoiseApart) {
    const std::string banner = "rst:0x1 (POWERON_RESET)\r\nwaiting for download\r\n";
    Bytes line(banner.begin(), banner.end());
    const Bytes first = slipEncode({0x01, 0xC0, 0x02});
    const Bytes second = slipEncode({0x03});
    line.insert(line.end(), first.begin(), first.end());
    line.push_back(0xC0);  // an idle delimiter
    line.insert(line.end(), second.begin(), second.end());

    SlipDecoder decoder;
    std::vector<Bytes> frames;
    for (std::uint8_t byte : line) {  // one byte at a time, as a slow line delivers them
        decoder.feed(&byte, 1);
        while (auto event = decoder.next())
            frames.push_back(event->bytes);
    }
    EXPECT_EQ(frames, (std::vector<Bytes>{{0x01, 0xC0, 0x02}, {0x03}}));
    EXPECT_EQ(decoder.noise(), banner);
}

TEST(SlipFraming, ReportsABadEscapeAndRecovers) {
    const Bytes line = {0xC0, 0x01, 0xDB, 0x42, 0x02, 0xC0, 0xC0, 0x07, 0xC0};
    SlipDecoder decoder;
    decoder.feed(line.data(), line.size());
    auto bad = decoder.next();
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->kind, SlipEvent::Kind::BadEscape);
    EXPECT_EQ(bad->bytes, (Bytes{0xDB, 0x42}));
    auto good = decoder.next();
    ASSERT_TRUE(good);
    EXPECT_EQ(good->bytes, Bytes{0x07});
}

TEST(LoaderPacket, ChecksumIsXorSeededWithEF) {
    const struct {
        Bytes data;
        std::uint32_t sum;
    } cases[] = {{{}, 0xEF}, {{0xEF}, 0x00}, {{0x01, 0x02, 0x04}, 0xE8}, {Bytes(1024, 0xFF), 0xEF}};
    for (const auto& c : cases)
        EXPECT_EQ(loaderChecksum(c.data.data(), c.data.size()), c.sum);
}

TEST(LoaderPacket, RequestLayout) {
    LoaderRequest request{static_cast<std::uint8_t>(LoaderOp::FlashDeflData), 0xAB,
                          wordsPayload({4, 7, 0, 0})};
    request.payload.insert(request.payload.end(), {1, 2, 3, 4});
    const Bytes packet = encodeRequest(request);
    ASSERT_EQ(packet.size(), 8u + 20u);
    EXPECT_EQ(Bytes(packet.begin(), packet.begin() + 8), (Bytes{0x00, 0x11, 20, 0, 0xAB, 0, 0, 0}));
    LoaderRequest back;
    EXPECT_FALSE(decodeRequest(packet, back));
    EXPECT_EQ(back.op, 0x11);
    EXPECT_EQ(back.checksum, 0xABu);
    EXPECT_EQ(back.payload, request.payload);
}

TEST(LoaderPacket, ResponseStatusAndProblems) {
    LoaderResponse response;
    response.op = 0x0A;
    response.value = 0x00F01D83;
    response.status = 1;
    response.error = 0x07;
    const Bytes packet = encodeResponse(response);
    EXPECT_EQ(packet, (Bytes{0x01, 0x0A, 4, 0, 0x83, 0x1D, 0xF0, 0x00, 1, 7, 0, 0}));

    LoaderResponse back;
    ASSERT_FALSE(decodeResponse(packet, back));
    EXPECT_EQ(back.value, 0x00F01D83u);
    EXPECT_EQ(back.status, 1);
    EXPECT_EQ(back.error, 7);
    EXPECT_EQ(romErrorText(back.error), "Invalid CRC in message");

    const struct {
        const char* name;
        Bytes packet;
        const char* problem;
    } broken[] = {
        {"request direction",
         {0x00, 0x0A, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         "Invalid head of packet (0x00)"},
        {"size too large", {0x01, 0x0A, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "size field 9"},
        {"no status bytes", {0x01, 0x0A, 2, 0, 0, 0, 0, 0, 0, 0}, "without status"},
        {"short header", {0x01, 0x0A, 0}, "shorter than its header"},
    };
    for (const auto& c : broken) {
        SCOPED_TRACE(c.name);
        auto problem = decodeResponse(c.packet, back);
        ASSERT_TRUE(problem);
        EXPECT_NE(problem->text.find(c.problem), std::string::npos) << problem->text;
    }
}

TEST(Md5, KnownDigests) {
    const struct {
        std::string text;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Md5::hexOf(reinterpret_cast<const std::uint8_t*>(c.text.data()), c.text.size()),
                  c.digest);
    }
    // Fed in odd pieces, the same digest.
    const std::string text = cases[2].text;
    Md5 pieces;
    for (std::size_t at = 0; at < text.size(); at += 7) {
        pieces.update(reinterpret_cast<const std::uint8_t*>(text.data()) + at,
                      std::min<std::size_t>(7, text.size() - at));
    }
    EXPECT_EQ(pieces.finishHex(), cases[2].digest);
}

}  // namespace
}  // namespace vexlo::flashing
