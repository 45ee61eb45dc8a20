#pragma once

#include <filesystem>
#include <string>

namespace vexlo::serial {

/// @brief A program that serves a port on a pseudo-terminal (a simulated board) says what it is,
/// so that the port lists can describe the port: a small file in the user's runtime folder,
/// named for the device and holding the owner's process id and the description. Removed again
/// when the announcement ends; one whose owner has died is ignored.
class PortAnnouncement {
  public:
    PortAnnouncement(const std::string& device, const std::string& description);
    ~PortAnnouncement();
    PortAnnouncement(const PortAnnouncement&) = delete;
    PortAnnouncement& operator=(const PortAnnouncement&) = delete;

  private:
    std::filesystem::path file_;
};

/// @brief What a living program announced for the device, or empty.
std::string announcedDescription(const std::string& device);

/// @brief The folder of the announcements: $XDG_RUNTIME_DIR/vexlo-ports, else one in the
/// temporary folder.
std::filesystem::path announcementFolder();

}  // namespace vexlo::serial
