#pragma once

#include <string_view>

namespace vexlo::params {

/// @brief What the text heard from a board that does not answer tells of its state.
enum class LoaderSign {
    None,      ///< silence or unrelated text: the board may still be in its loader
    BootText,  ///< the ESP32 ROM's boot text for download mode: certainly in its loader
};

/// @brief Looks for the ROM's download-mode boot text ("boot:0x3 (DOWNLOAD_BOOT…",
/// "waiting for download") in what a board sent.
LoaderSign loaderSignIn(std::string_view heard);

}  // namespace vexlo::params
