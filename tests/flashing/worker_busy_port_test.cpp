#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "app/output_sink.h"
#include "flashing/busy_port_registry.h"
#include "flashing/flashing_thread.h"
#include "flashing/lane_states.h"
#include "support/sim_process.h"

namespace vexlo::flashing {
namespace {

TEST(BusyPortRegistry, APortHasOneClaimAtATime) {
    BusyPortRegistry registry;
    auto first = registry.tryClaim("/dev/ttyUSB0");
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(registry.busy("/dev/ttyUSB0"));
    EXPECT_FALSE(registry.tryClaim("/dev/ttyUSB0").has_value());

    auto other = registry.tryClaim("/dev/ttyUSB1");
    EXPECT_TRUE(other.has_value()) << "other ports stay free";

    // Moving the claim keeps the port busy until the last holder lets go.
    BusyPortRegistry::Claim moved = std::move(*first);
    first.reset();
    EXPECT_TRUE(registry.busy("/dev/ttyUSB0"));
    moved.release();
    EXPECT_FALSE(registry.busy("/dev/ttyUSB0"));
    EXPECT_TRUE(registry.tryClaim("/dev/ttyUSB0").has_value());

    {
        auto scoped = registry.tryClaim("/dev/ttyUSB0");
        ASSERT_TRUE(scoped.has_value());
    }
    EXPECT_FALSE(registry.busy("/dev/ttyUSB0")) << "a destroyed claim gives the port back";
}

TEST(BusyPortRegistry, NoPortIsNeverBusy) {
    BusyPortRegistry registry;
    auto a = registry.tryClaim("");
    auto b = registry.tryClaim("");
    EXPECT_TRUE(a.has_value());
    EXPECT_TRUE(b.has_value());
    EXPECT_TRUE(a->port().empty());
}

// A started worker holds its port while the engine runs and gives it back before it reports
// the outcome, so a window that shows the outcome can start the next job at once.
TEST(BusyPortRegistry, WorkerHoldsThePortForItsRun) {
    struct CheckingSink : app::OutputSink {
        void write(std::string_view text) override {
            if (text.rfind("Running ", 0) == 0)
                busyWhileRunning = registry().busy(port);
        }
        static BusyPortRegistry& registry() { return BusyPortRegistry::instance(); }
        std::string port;
        std::atomic<bool> busyWhileRunning{false};
    };
    testing::SimProcess sim("vexlo-esp32-sim", {"--no-pacing"});
    for (std::string port : {sim.devicePath(), std::string("/dev/vexlo-no-such-port")}) {
        SCOPED_TRACE(port);
        auto sink = std::make_shared<CheckingSink>();
        sink->port = port;
        app::installOutputSink(sink);

        std::atomic<bool> reported{false};
        std::atomic<bool> busyAtReport{true};
        FlashingOwner owner{[&](int) {
                                busyAtReport = BusyPortRegistry::instance().busy(port);
                                reported = true;
                            },
                            [](int, int) {}, [] {}};
        FlashConfig config = loadConfig();
        config.isUpload = false;
        config.port = port;
        auto claim = BusyPortRegistry::instance().tryClaim(port);
        ASSERT_TRUE(claim.has_value());
        std::make_shared<FlashingThread>(owner, config, std::move(*claim))->start();

        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!reported && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(reported);
        EXPECT_TRUE(sink->busyWhileRunning);
        EXPECT_FALSE(busyAtReport);
        app::installOutputSink(nullptr);
    }
}

}  // namespace
}  // namespace vexlo::flashing
