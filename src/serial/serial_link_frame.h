#pragma once

#include <wx/button.h>
#include <wx/choice.h>

#include <string>
#include <vector>

#include "app/tool_frame.h"
#include "serial/port_list_watch.h"
#include "serial/serial_link.h"

namespace vexlo::serial {

/// @brief A tool window that owns a serial link to the board: the port choice, the connect and
/// disconnect buttons in one place, OnConnectButton, sendData and the hooks a window fills in.
///
/// A derived window creates the link controls with createPortChoice() and
/// createConnectButtons() where its layout wants them (fixed positions, or default ones to put
/// into sizers), overrides the hooks and ends its constructor with updateUI() and
/// finishConstruction(). Received text reaches receivedText() on the GUI thread, in order, and
/// never after the window is gone. A port that fails while connected (board unplugged) closes
/// the link: a diagnostic line is written, the connect button comes back, closingSteps() and
/// updateUI() run. Closing the window closes the link and ends its reader first.
class SerialLinkFrame : public app::ToolFrame {
  public:
    explicit SerialLinkFrame(const app::FrameLook& look);
    ~SerialLinkFrame() override;

    /// @brief The serial port list (sorted, without "COM1").
    static std::vector<std::string> _get_serial_ports();
    /// @brief Left press on the port choice: refills it, selects the first port, lets the press
    /// go on so that the list opens with the fresh ports.
    void refresh_serial_ports(wxMouseEvent& event);
    /// @brief A port was chosen: nothing beyond the toolkit's own handling.
    void OnChoice_ComPortChoice(wxCommandEvent& event);
    /// @brief Connects when the link is closed, disconnects when it is open.
    void OnConnectButton(wxCommandEvent& event);
    /// @brief Sends the text (as ASCII) if the link is open; a failed write prints its error as a
    /// diagnostic line and runs failedSend().
    void sendData(const std::string& text);
    /// @brief Whether the port is open.
    bool isLinkOpen() const { return com.isOpen(); }
    /// @brief Repaints the window by link state (runs after every connect press).
    virtual void updateUI() {}

    wxChoice* choice_Com1 = nullptr;     ///< the port to open
    wxButton* button_status1 = nullptr;  ///< "连接": connect
    wxButton* button_stop = nullptr;     ///< "断开": disconnect, same place, hidden while closed

  protected:
    /// @brief Creates choice_Com1 (window name "choice_ComPort") filled with the port list and
    /// watched (PortListWatch). Position and size are logical pixels, as for the buttons.
    void createPortChoice(wxWindow* parent, const wxPoint& position, const wxSize& size);
    /// @brief Creates button_status1 and button_stop at the same place, the latter hidden.
    void createConnectButtons(wxWindow* parent, const wxPoint& position, const wxSize& size);

    /// @brief After the port opened and the buttons swapped, before the reader starts.
    virtual void openingSteps() {}
    /// @brief Sent right after the reader started.
    virtual std::string openingText() const { return {}; }
    /// @brief After a disconnect (by the user, or by a failed port).
    virtual void closingSteps() {}
    /// @brief A decoded piece of received text, on the GUI thread.
    virtual void receivedText(const std::string& piece) = 0;
    /// @brief After a failed write's error was printed.
    virtual void failedSend(const SerialError& /*error*/) {}
    /// @brief A connect press found no port to open, or the port would not open; the window
    /// stays disconnected. By default it says why (connectFailureText).
    virtual void connectFailed(const std::string& device, const SerialError& error);
    /// @brief Why a connect failed and what to do: no port chosen, a port gone, a port held.
    static wxString connectFailureText(const std::string& device, const SerialError& error);
    /// @brief The port failed while connected (board unplugged): runs after the link closed,
    /// before closingSteps().
    virtual void portLost(const std::string& /*message*/) {}

    /// @brief Closes the link and restores the connect button (no hooks, nothing printed).
    void closeLink();

    void OnCloseWindow(wxCloseEvent& event) override;

    SerialLink com;

  private:
    void connect();
    void disconnect();
    void showConnected(bool connected);
    void onReadFailed(unsigned session, const std::string& message);

    PortListWatch portWatch_;
};

}  // namespace vexlo::serial
