#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "flashing/flash_config.h"
#include "flashing/lane_states.h"
#include "flashing/update_choices.h"

namespace vexlo::flashing {
namespace {

TEST(LaneStates, CodesKeepTheirFixedValues) {
    const std::vector<std::pair<int, int>> codes = {
        {ESP_DL_OK, 0},
        {ESP_DL_IDLE, 1},
        {ESP_DL_CONNECT_ERROR, 2},
        {ESP_DL_SYNC, 3},
        {ESP_DL_SYNC_ERROR, 4},
        {ESP_DL_ERASE, 5},
        {ESP_DL_ERASE_ERROR, 6},
        {ESP_DL_DOWNLOADING, 7},
        {ESP_DL_DOWNLOAD_ERROR, 8},
        {ESP_DL_FAIL, 9},
        {ESP_DL_FINISH, 10},
        {ESP_DL_STOP, 11},
        {ESP_BURN_FINISH, 12},
        {ESP_BURN_FAIL, 13},
        {ESP_BURN_READY, 14},
        {ESP_BURN_CHECKING, 16},
        {ESP_BURN_CHECK_FINISH, 17},
        {ESP_BURN_CHECK_UNFINISH, 18},
        {ESP_BURN_CHECK_FAIL, 19},
        {ESP_BURN_BURNED, 20},
    };
    for (const auto& [code, value] : codes) {
        EXPECT_EQ(code, value);
        EXPECT_NE(code, 15);
    }
}

TEST(FlashConfig, LoadConfigGivesAFreshFlashJobOnLaneZero) {
    FlashConfig config = loadConfig();
    EXPECT_TRUE(config.isUpload);
    EXPECT_FALSE(config.isBurn);
    EXPECT_EQ(config.num, 0);
    EXPECT_TRUE(config.port.empty());
    EXPECT_TRUE(config.firmware.empty());
    EXPECT_EQ(jobKind(config), FlashJobKind::Flash);

    config.port = "COM5";
    EXPECT_TRUE(loadConfig().port.empty()) << "every job gets a record of its own";
}

FlashConfig flashJob() {
    FlashConfig config = loadConfig();
    config.port = "COM5";
    config.baud = "921600";
    config.firmware = "D:\\fw\\board.bin";
    config.mode = "dout";
    config.spiSpeed = "26.7MHz";
    config.flashSize = "4MB";
    config.erase_before_flash = true;
    return config;
}

FlashConfig efuseJob() {
    FlashConfig config = loadConfig();
    config.isUpload = false;
    config.isBurn = true;
    config.num = 3;
    config.port = "COM7";
    return config;
}

FlashConfig eraseJob() {
    FlashConfig config = loadConfig();
    config.isUpload = false;
    config.port = "/dev/pts/4";
    return config;
}

TEST(FlashConfig, ArgumentVectorsElementByElement) {
    struct Case {
        const char* name;
        FlashConfig config;
        FlashJobKind kind;
        std::vector<std::string> vector;
    };
    FlashConfig flashAndBurn = flashJob();
    flashAndBurn.isBurn = true;
    FlashConfig update = flashJob();
    UpdateChoices{true, true}.applyTo(update, "/home/user/Documents");
    const std::vector<Case> cases = {
        // The erase flag is set, yet no erase option reaches the tool.
        {"flash",
         flashJob(),
         FlashJobKind::Flash,
         {"--port", "COM5", "--baud", "921600", "--after", "no_reset", "write_flash",
          "--flash_size", "4MB", "--flash_mode", "dout", "--flash_freq", "26m", "0x00",
          "D:\\fw\\board.bin"}},
        {"flash wins over eFuse",
         flashAndBurn,
         FlashJobKind::Flash,
         {"--port", "COM5", "--baud", "921600", "--after", "no_reset", "write_flash",
          "--flash_size", "4MB", "--flash_mode", "dout", "--flash_freq", "26m", "0x00",
          "D:\\fw\\board.bin"}},
        // The window's update choices come before the address; the restart is the engine's
        // hard reset at the end.
        {"update keeping the settings, backed up first, restarting the board",
         update,
         FlashJobKind::Flash,
         {"--port", "COM5", "--baud", "921600", "--after", "hard_reset", "write_flash",
          "--flash_size", "4MB", "--flash_mode", "dout", "--flash_freq", "26m", "--keep-nvs",
          "--backup-dir", "/home/user/Documents/vexlo-backups", "0x00", "D:\\fw\\board.bin"}},
        {"eFuse", efuseJob(), FlashJobKind::Efuse, {"set_flash_voltage", "3.3V", "--port", "COM7"}},
        // An erased board has nothing to start: it stays in its loader.
        {"erase",
         eraseJob(),
         FlashJobKind::Erase,
         {"--port", "/dev/pts/4", "--after", "no_reset", "erase_flash"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(jobKind(c.config), c.kind);
        EXPECT_EQ(toolArguments(c.config), c.vector);
    }
}

// The windows' SPI speed choices, in the chip tool's spelling; anything else keeps the header's.
TEST(FlashConfig, SpiSpeedBecomesTheFlashFrequency) {
    const std::pair<const char*, const char*> cases[] = {
        {"40MHz", "40m"}, {"26.7MHz", "26m"}, {"20MHz", "20m"}, {"80MHz", "80m"}, {"", "keep"}};
    for (const auto& [choice, argument] : cases)
        EXPECT_EQ(flashFreqArgument(choice), argument) << choice;
}

TEST(FlashConfig, JoinedVectorUsesSingleBlanks) {
    EXPECT_EQ(joinArguments(toolArguments(flashJob())),
              "--port COM5 --baud 921600 --after no_reset write_flash --flash_size 4MB "
              "--flash_mode dout --flash_freq 26m 0x00 D:\\fw\\board.bin");
    EXPECT_EQ(joinArguments(toolArguments(eraseJob())),
              "--port /dev/pts/4 --after no_reset erase_flash");
    EXPECT_EQ(joinArguments({}), "");
}

// Keep and restart checked and backup unchecked on a first opening; whatever the user chose
// afterwards on the next; unchecked, they add nothing to the job.
TEST(UpdateChoices, RememberedBetweenOpenings) {
    const auto folder = std::filesystem::temp_directory_path() / "update_choices_test";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "resources");
    const app::RememberedChoices choices(folder / "resources", folder / "config");
    const UpdateChoices first = UpdateChoices::remembered(choices);
    EXPECT_TRUE(first.keepSettings);
    EXPECT_FALSE(first.backupFirst);
    EXPECT_TRUE(first.restartWhenDone);

    EXPECT_TRUE((UpdateChoices{false, true, false}.remember(choices)));
    const UpdateChoices next = UpdateChoices::remembered(choices);
    EXPECT_FALSE(next.keepSettings);
    EXPECT_TRUE(next.backupFirst);
    EXPECT_FALSE(next.restartWhenDone);

    FlashConfig config = flashJob();
    UpdateChoices{false, false, false}.applyTo(config, folder);
    EXPECT_EQ(toolArguments(config), toolArguments(flashJob()));
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace vexlo::flashing
