#pragma once

#include <wx/button.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include <deque>
#include <memory>
#include <string>

#include "serial/serial_link_frame.h"
#include "wifi/board_line.h"
#include "wifi/board_network_watch.h"
#include "wifi/board_probe.h"
#include "wifi/board_requests.h"
#include "wifi/clipboard.h"
#include "wifi/process_runner.h"
#include "wifi/wifi_checks.h"

namespace vexlo::wifi {

/// @brief The WiFi provisioning window: gives the board a network name and password over the
/// serial link, asks for its IP address, copies it, and takes over the PC's own WiFi.
///
/// On connect it asks the board for its status and says so when nothing answers; every request
/// it sends either gets its replies or ends with a message. Nothing is refused for a board that
/// did not answer at first: it may answer later.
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

    /// @brief Whether the board's firmware has answered since the connect.
    BoardProbe::State boardAnswer() const { return probe_.state(); }

  protected:
    void openingSteps() override;
    // The real-time query alone: a line end would bring an "ok" that answers nothing sent.
    std::string openingText() const override { return "?"; }
    void closingSteps() override;
    void receivedText(const std::string& piece) override;
    void connectFailed(const std::string& device, const serial::SerialError& error) override;

  private:
    void OnTimer(wxTimerEvent& event);
    void updateTimer();
    /// @brief The probe found no answer: says so, naming the port and what to try.
    void reportNoBoard();
    /// @brief A request ended: a message unless it was answered as asked.
    void requestEnded(const BoardRequestEnd& end);
    /// @brief Shows a message; timers that fire meanwhile wait for it.
    void tell(const wxString& text);

    std::unique_ptr<Clipboard> clipboard_;
    std::unique_ptr<ProcessRunner> runner_;
    BoardNetworkWatch networkWatch_;
    BoardLineSplitter lines_;
    BoardProbe probe_;
    BoardRequests requests_;
    std::string device_;  ///< the port of the link
    bool telling_ = false;
    std::deque<wxString> toTell_;
    wxTimer timer_;
};

}  // namespace vexlo::wifi
