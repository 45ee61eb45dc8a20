#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "params/settings_write_sequence.h"

namespace vexlo::params {
namespace {

using namespace std::chrono_literals;
using Clock = SettingsWriteSequence::Clock;
using Status = SettingWriteResult::Status;

TEST(SettingsWriteSequence, WritesHomingBeforeSoftLimits) {
    std::vector<SettingAssignment> order =
        writingOrder({{"$13", "0"}, {"$20", "1"}, {"$21", "0"}, {"$22", "1"}, {"$23", "3"}});
    EXPECT_EQ(order, (std::vector<SettingAssignment>{
                         {"$13", "0"}, {"$22", "1"}, {"$20", "1"}, {"$21", "0"}, {"$23", "3"}}));
}

TEST(SettingsWriteSequence, SendsTheNextLineOnlyAfterAnAnswer) {
    SettingsWriteSequence write({{"$0", "10"}, {"$1", "25"}, {"$24", "1e3"}}, 3s);
    Clock::time_point now{};
    EXPECT_EQ(write.start(now), "$0=10\n");
    // Unasked lines and a half answer send nothing.
    EXPECT_EQ(write.receive("[MSG:ok then]\r\n<Idle|MPos:0.000,0.000,0.000|FS:0,0>\r\no", now),
              std::nullopt);
    EXPECT_EQ(write.receive("k\r\n", now), "$1=25\n");
    EXPECT_EQ(write.receive("error:3\n", now), "$24=1e3\n");
    EXPECT_FALSE(write.finished());
    EXPECT_EQ(write.receive("ok\r\n", now), std::nullopt);
    EXPECT_TRUE(write.finished());
    EXPECT_FALSE(write.succeeded());
    EXPECT_EQ(write.results()[1].status, Status::Rejected);
    EXPECT_EQ(write.results()[1].reply, "error:3");
    EXPECT_EQ(write.accepted(), (std::vector<SettingAssignment>{{"$0", "10"}, {"$24", "1e3"}}));
}

TEST(SettingsWriteSequence, EndsWhenALineIsNotAnswered) {
    SettingsWriteSequence write({{"$0", "10"}, {"$1", "25"}, {"$2", "0"}}, 3s);
    Clock::time_point start{};
    ASSERT_TRUE(write.start(start));
    EXPECT_EQ(write.receive("ok\r\n", start + 1s), "$1=25\n");
    write.tick(start + 3s);  // the deadline runs from the second line's send
    EXPECT_FALSE(write.finished());
    write.tick(start + 4s);
    EXPECT_TRUE(write.finished());
    EXPECT_EQ(write.results()[1].status, Status::NoAnswer);
    EXPECT_EQ(write.results()[2].status, Status::NotSent);
    // A late answer changes nothing.
    EXPECT_EQ(write.receive("ok\r\n", start + 5s), std::nullopt);
    EXPECT_EQ(write.accepted().size(), 1u);
}

TEST(SettingsWriteSequence, AbortCountsTheWaitingLineAsUnanswered) {
    SettingsWriteSequence write({{"$0", "10"}, {"$1", "25"}});
    ASSERT_TRUE(write.start({}));
    write.abort();
    EXPECT_TRUE(write.finished());
    EXPECT_FALSE(write.succeeded());
    EXPECT_EQ(write.results()[0].status, Status::NoAnswer);
    EXPECT_EQ(write.results()[1].status, Status::NotSent);
}

}  // namespace
}  // namespace vexlo::params
