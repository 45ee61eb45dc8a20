#pragma once

namespace vexlo::flashing {

// Lane state codes: the window-level state of a flashing window and the state of each
// production lane. The values are fixed; no code has the value 15.

inline constexpr int ESP_DL_OK = 0;
/// @brief Idle: every window-level and lane state starts here.
inline constexpr int ESP_DL_IDLE = 1;
/// @brief Connection error (both windows can show it; nothing sets it).
inline constexpr int ESP_DL_CONNECT_ERROR = 2;
inline constexpr int ESP_DL_SYNC = 3;
inline constexpr int ESP_DL_SYNC_ERROR = 4;
/// @brief An erase job is running (the single-port window).
inline constexpr int ESP_DL_ERASE = 5;
inline constexpr int ESP_DL_ERASE_ERROR = 6;
/// @brief A job is running.
inline constexpr int ESP_DL_DOWNLOADING = 7;
/// @brief A production lane has no port.
inline constexpr int ESP_DL_DOWNLOAD_ERROR = 8;
/// @brief The job failed (or no firmware file was chosen).
inline constexpr int ESP_DL_FAIL = 9;
/// @brief The job ended normally.
inline constexpr int ESP_DL_FINISH = 10;
inline constexpr int ESP_DL_STOP = 11;
/// @brief The eFuse tool reported a successful burn.
inline constexpr int ESP_BURN_FINISH = 12;
/// @brief eFuse burn failed (the production display has a row for it; nothing sets it).
inline constexpr int ESP_BURN_FAIL = 13;
inline constexpr int ESP_BURN_READY = 14;
/// @brief An eFuse job is running.
inline constexpr int ESP_BURN_CHECKING = 16;
/// @brief The eFuse tool returned normally.
inline constexpr int ESP_BURN_CHECK_FINISH = 17;
inline constexpr int ESP_BURN_CHECK_UNFINISH = 18;
/// @brief The eFuse job failed, or the lane has no port.
inline constexpr int ESP_BURN_CHECK_FAIL = 19;
/// @brief The eFuse tool reported that there was nothing to burn.
inline constexpr int ESP_BURN_BURNED = 20;

// Production lanes only, beyond the codes above.

/// @brief Waiting for a board (automatic lanes).
inline constexpr int ESP_LANE_WAITING = 21;
/// @brief The lane reached no board: no port, the port busy, nothing answering.
inline constexpr int ESP_LANE_NOT_REACHED = 22;
/// @brief The eFuse check found the flash voltage eFuses not burned.
inline constexpr int ESP_BURN_NOT_BURNED = 23;
/// @brief An automatic lane found its board already passed with this image: left alone.
inline constexpr int ESP_LANE_ALREADY_PASSED = 24;
/// @brief The lane's board is having its flash voltage eFuses burned.
inline constexpr int ESP_BURN_BURNING = 25;

}  // namespace vexlo::flashing
