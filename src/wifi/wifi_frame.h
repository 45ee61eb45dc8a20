#pragma once

#include <wx/button.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <memory>
#include <string>

#include "serial/serial_link_frame.h"
#include "wifi/board_network_watch.h"
#include "wifi/clipboard.h"
#include "wifi/process_runner.h"
#include "wifi/wifi_checks.h"

namespace vexlo::wifi {

/// @brief The WiFi provisioning window: gives the board a network name and password over the
/// serial link, asks for its IP address, copies it, and takes over the PC's own WiFi.
class WiFiFrame : public serial::SerialLinkFrame {
  public:
    WiFiFrame();
    /// @brief With the clipboard and process runner to use (tests, other platforms).
    WiFiFrame(std::unique_ptr<Clipboard> clipboard, std::unique_ptr<ProcessRunner> runner);

    wxTextCtrl* consoleCtrl() override { return console_ctrl; }
    void updateUI() override;

    /// @brief Sends the network credentials (five commands) after their checks.
    void OnwifiButton(wxCommandEvent& event);
    /// @brief Asks the board for its IP address.
    void OnGetIPButton(wxCommandEvent& event);
    /// @brief Puts the IP field's text on the clipboard.
    void OnCopyIPButton(wxCommandEvent& event);
    /// @brief Fills name and password with the PC's own current WiFi network.
    void OnGetLocalWifiButton(wxCommandEvent& event);
    /// @brief True when the text may be sent as a name or password; otherwise shows why.
    bool validateWIFI(const wxString& text, WifiTextKind kind);
    /// @brief The IP search over the text received since the last IP request.
    void dealRecvString();
    /// @brief True for a dotted IPv4 address.
    static bool validateIP(const wxString& text);

    wxStaticText* staticText_Com1 = nullptr;
    wxStaticText* staticText_wifiname = nullptr;
    wxTextCtrl* staticText_wifiname_ctrl = nullptr;
    wxStaticText* staticText_wifipass = nullptr;
    wxTextCtrl* staticText_wifipass_ctrl = nullptr;
    wxButton* button_5 = nullptr;
    wxButton* button_2 = nullptr;
    wxButton* button_3 = nullptr;
    wxTextCtrl* staticText_IP = nullptr;
    wxButton* button_4 = nullptr;
    wxTextCtrl* console_ctrl = nullptr;

    bool isGettingIP = false;
    std::string recvString;

  protected:
    void openingSteps() override;
    std::string openingText() const override { return "?\n"; }
    void closingSteps() override;
    void receivedText(const std::string& piece) override;

  private:
    std::unique_ptr<Clipboard> clipboard_;
    std::unique_ptr<ProcessRunner> runner_;
    BoardNetworkWatch networkWatch_;
};

}  // namespace vexlo::wifi
