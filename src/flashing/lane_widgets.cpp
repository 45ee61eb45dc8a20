#include "flashing/lane_widgets.h"

#include <ctime>

#include "app/local_time.h"
#include "app/translate.h"
#include "flashing/lane_failure_text.h"
#include "flashing/lane_states.h"
#include "flashing/window_controls.h"

namespace vexlo::flashing {

namespace {

const wxColour kWhite("#ffffff");
const wxColour kBlack("#000000");
constexpr int kLaneWidth = 390;

/// A reason from the station (English, as the log keeps it) in the window's language.
wxString reasonText(const std::string& reason) {
    const FailureAdvice text = laneFailureText(reason);
    return app::utf8(text.filledIn(_(text.text).utf8_string()));
}

}  // namespace

wxString clockTime(std::chrono::system_clock::time_point when, bool seconds) {
    const std::tm parts = app::localTimeParts(std::chrono::system_clock::to_time_t(when));
    char text[16];
    std::strftime(text, sizeof text, seconds ? "%H:%M:%S" : "%H:%M", &parts);
    return text;
}

wxString dayAndTime(std::chrono::system_clock::time_point when) {
    const std::tm parts = app::localTimeParts(std::chrono::system_clock::to_time_t(when));
    char text[24];
    std::strftime(text, sizeof text, "%m-%d %H:%M", &parts);
    return text;
}

wxString pulledText(int percent) {
    return wxString::Format(_("Board taken out at %d %% of the write: the firmware is incomplete, "
                              "put it back to write it again"),
                            percent);
}

wxString tallyText(const BoardTally& tally, bool continued) {
    wxString text = wxString::Format(_("Passed: %d   Failed: %d"), tally.passed, tally.failed);
    if (continued && tally.rowsFromLog > 0)
        text = wxString::Format(_("Today (continued from the log): %s"), text);
    if (tally.medianSeconds) {
        // A dash until the rate means something (a few minutes of work).
        const wxString rate = tally.boardsPerHour ? wxString::Format("%.0f", *tally.boardsPerHour)
                                                  : wxString(wxUniChar(0x2014));
        text +=
            "   " + wxString::Format(_("%s boards/h   median %.1f s"), rate, *tally.medianSeconds);
    }
    return text;
}

LaneWidgets::LaneWidgets(wxWindow* parent, int number, int left, int top) {
    // The lane's number, as the questions and the log name it; the port choice beside it.
    label = makeLabel(parent, wxString::Format(_("通道 %d"), number), wxPoint(left, top + 3),
                      wxSize(70, 32), kBlack);
    // Wide enough for "ttyUSB0 – CH340"; the status button gives up the room.
    choice = new wxChoice(parent, wxID_ANY, parent->FromDIP(wxPoint(left + 75, top)),
                          parent->FromDIP(wxSize(185, 36)));
    status = makeButton(parent, _("空闲中"), wxPoint(left + 265, top), wxSize(125, 33),
                        wxColour(laneLook(ESP_DL_IDLE)->background), &kWhite);
    bar = new LaneProgressBar(parent, parent->FromDIP(wxPoint(left, top + 40)),
                              parent->FromDIP(wxSize(kLaneWidth, 36)));
    // No horizontal scroll bar: long lines wrap, so a reason is read whole.
    console = new wxTextCtrl(
        parent, wxID_ANY, wxEmptyString, parent->FromDIP(wxPoint(left, top + 80)),
        parent->FromDIP(wxSize(kLaneWidth, 138)), wxTE_MULTILINE | wxTE_READONLY | wxTE_BESTWRAP);
    console->SetBackgroundColour(kBlack);
    console->SetForegroundColour(kWhite);
    console->SetDefaultStyle(wxTextAttr(kWhite));
    counts = new wxStaticText(
        parent, wxID_ANY, wxEmptyString, parent->FromDIP(wxPoint(left, top + 221)),
        parent->FromDIP(wxSize(kLaneWidth, 22)), wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
    counts->SetFont(counts->GetFont().Smaller());
    counts->SetBackgroundColour(kBlack);
    counts->SetForegroundColour(wxColour("#c0c0c0"));
    shown_ = codeShow(ESP_DL_IDLE);
}

wxString LaneWidgets::promptText(const LaneShow& show) const {
    switch (show.prompt) {
        case LanePrompt::None:
            return wxEmptyString;
        case LanePrompt::WaitingForBoard:
            return _("Waiting for a board…");
        case LanePrompt::PortBusy:
            return _("Port busy");
        case LanePrompt::NoBoard:
            return _("No board");
        case LanePrompt::PortError:
            return _("Port error");
        case LanePrompt::Connecting:
            return _("Connecting…");
        case LanePrompt::Burning:
            return _("Burning eFuses…");
        case LanePrompt::WaitingToWrite:
            return _("eFuses done, writing next…");
        case LanePrompt::Writing:
            return wxString::Format("%d %%", bar->GetValue());
        case LanePrompt::Done:
            return _("Done");
        case LanePrompt::DoneTakeOut:
            return _("Done: take the board out");
        case LanePrompt::PassedBefore:
            return wxString::Format(_("Passed before at %s"), clockTime(*show.passedBefore));
        case LanePrompt::PassedBeforeTakeOut:
            return wxString::Format(_("Passed before at %s: take it out"),
                                    clockTime(*show.passedBefore));
        case LanePrompt::AlreadyPassed:
            return wxString::Format(_("Passed (%s)"), dayAndTime(*show.passedBefore));
        case LanePrompt::AlreadyPassedTakeOut:
            return wxString::Format(_("Passed (%s): take the board out"),
                                    dayAndTime(*show.passedBefore));
        case LanePrompt::Pulled:
            return pulledText(*show.pulledAt);
        case LanePrompt::Failed:
            return _("Failed");
        case LanePrompt::FailedTakeOut:
            return _("Failed: take the board out");
        case LanePrompt::Leaving:
            return _("Board taken out…");
        case LanePrompt::FusesBurned:
            return _("eFuses burned (3.3 V)");
        case LanePrompt::FusesNotBurned:
            return _("eFuses not burned");
    }
    return wxEmptyString;
}

void LaneWidgets::show(const LaneShow& show) {
    shown_ = show;
    status->SetLabel(_(show.look.label));
    status->SetBackgroundColour(wxColour(show.look.background));
    status->Refresh();
    const bool idle = show.code == ESP_DL_IDLE && show.prompt == LanePrompt::None;
    bar->setLook(idle ? wxNullColour : wxColour(show.look.background), show.working,
                 promptText(show));
}

void LaneWidgets::setProgress(int percent) {
    bar->SetValue(percent);
    if (shown_.prompt == LanePrompt::Writing)
        bar->setLook(bar->colour(), bar->working(), promptText(shown_));
}

void LaneWidgets::append(const wxString& text) {
    // Each text on a line of its own; the view follows the newest line.
    console->AppendText(text.EndsWith("\n") ? text : text + "\n");
    separatorLast_ = false;
}

void LaneWidgets::separator(std::chrono::system_clock::time_point when) {
    if (separatorLast_)
        return;
    const wxString rule(wxUniChar(0x2500), 8);
    append(rule + " " + clockTime(when, true) + " " + rule);
    separatorLast_ = true;
}

void LaneWidgets::note(const LaneNote& note) {
    switch (note.kind) {
        case LaneNote::Kind::NewBoard:
            separator(std::chrono::system_clock::now());
            setProgress(0);
            break;
        case LaneNote::Kind::Board:
            append(wxString::Format(_("Board %s"), app::utf8(note.text)));
            break;
        case LaneNote::Kind::PassedBefore:
            append(wxString::Format(_("It passed before (%s) with this image: it is not written "
                                      "again."),
                                    dayAndTime(*note.when)));
            break;
        case LaneNote::Kind::Pulled:
            append(pulledText(note.percent));
            break;
        case LaneNote::Kind::Failed:
            // In the window's language, and only here: the job's own failure lines are not
            // shown on the lane.
            append(reasonText(note.text));
            break;
        case LaneNote::Kind::NotReached:
            append(wxString::Format(_("No board reached: %s"), reasonText(note.text)));
            break;
        case LaneNote::Kind::PortProblem:
            append(reasonText(note.text));
            break;
    }
}

void LaneWidgets::setCounts(const BoardTally& tally) {
    counts->SetLabel(tallyText(tally));
}

void LaneWidgets::clear() {
    console->Clear();
    separatorLast_ = false;
    bar->SetValue(0);
}

}  // namespace vexlo::flashing
