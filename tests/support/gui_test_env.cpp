/*
 * Lets GUI tests run without a user: they turn the wx event loop by hand and answer the
 * application's dialogs from code. The recorder and script objects each install a handler that
 * captures `this`, and their destructors put in one that reports a test failure, so a later
 * unforeseen dialog fails the test instead of blocking it. They do not bring back an earlier
 * handler, so two of the same kind should not be nested. TempAppFolders gives the application a
 * private work and resource folder for as long as it lives.
 */
#include "gui_test_env.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/utils.h>
#include <wx/window.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "app/app_paths.h"
#include "app/file_dialogs.h"
#include "app/message_box.h"
#include "app/question_box.h"
#include "sim_process.h"

namespace vexlo::testing {

namespace fs = std::filesystem;

namespace {

// Handles what is waiting and returns. Dispatch could block on an empty queue, so it is called
// only while Pending says there is something; without an active loop nothing happens. Queued wx
// events and idle work need the two calls after it.
void pumpOnce() {
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    if (loop == nullptr)
        return;
    while (loop->Pending())
        loop->Dispatch();
    wxTheApp->ProcessPendingEvents();
    loop->ProcessIdle();
}

}  // namespace

// Checks the condition before the deadline, so one that already holds succeeds even with a zero
// timeout. The limit is tested between rounds and cannot cut short a slow handler. The last pump
// handles events queued while the condition came true.
bool pumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        pumpOnce();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pumpOnce();
    return true;
}

void pumpFor(std::chrono::milliseconds duration) {
    auto deadline = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < deadline) {
        pumpOnce();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

MessageBoxRecorder::MessageBoxRecorder() {
    app::setMessageBoxHandler([this](const wxString& text, const wxString& caption, wxWindow*) {
        messages_.push_back({text.utf8_string(), caption.utf8_string()});
    });
}

MessageBoxRecorder::~MessageBoxRecorder() {
    app::setMessageBoxHandler([](const wxString& text, const wxString& caption, wxWindow*) {
        ADD_FAILURE() << "unexpected message box [" << caption.utf8_string()
                      << "]: " << text.utf8_string();
    });
}

namespace {

// ADD_FAILURE does not stop the test, so an answer is still needed; true lets the code under test
// carry on.
bool unexpectedQuestion(const wxString& text, const wxString& caption, wxWindow*) {
    ADD_FAILURE() << "unexpected question [" << caption.utf8_string()
                  << "]: " << text.utf8_string();
    return true;
}

}  // namespace

void failOnUnexpectedQuestions() {
    app::setQuestionHandler(unexpectedQuestion);
}

// Hands out the answers in order. With {true, false}, a third question is still recorded in
// `asked_`, but fails the test and is answered true. Answers left over are not reported.
QuestionScript::QuestionScript(std::deque<bool> answers) : answers_(std::move(answers)) {
    app::setQuestionHandler(
        [this](const wxString& text, const wxString& caption, wxWindow* parent) {
            asked_.push_back(text.utf8_string());
            if (answers_.empty())
                return unexpectedQuestion(text, caption, parent);
            const bool answer = answers_.front();
            answers_.pop_front();
            return answer;
        });
}

QuestionScript::~QuestionScript() {
    failOnUnexpectedQuestions();
}

QuestionRecorder::QuestionRecorder(bool answer) : answer_(answer) {
    app::setQuestionHandler([this](const wxString& text, const wxString& caption, wxWindow*) {
        asked_.push_back({text.utf8_string(), caption.utf8_string()});
        return answer_;
    });
}

QuestionRecorder::~QuestionRecorder() {
    failOnUnexpectedQuestions();
}

// An answer without a value plays a cancelled dialog. Running out of answers also returns no
// value, but fails the test as well.
FileDialogScript::FileDialogScript(std::deque<std::optional<std::string>> answers)
    : answers_(std::move(answers)) {
    app::setFileDialogHandler([this](const app::FileDialogRequest& request) {
        asked_.push_back({request.save, request.askBeforeReplacing, request.message.utf8_string(),
                          request.defaultDir.utf8_string(), request.defaultFile.utf8_string(),
                          request.wildcard.utf8_string()});
        if (answers_.empty()) {
            ADD_FAILURE() << "unexpected file dialog: " << request.message.utf8_string();
            return std::optional<wxString>();
        }
        std::optional<std::string> answer = answers_.front();
        answers_.pop_front();
        if (!answer)
            return std::optional<wxString>();
        return std::optional<wxString>(wxString::FromUTF8(*answer));
    });
}

FileDialogScript::~FileDialogScript() {
    app::setFileDialogHandler([](const app::FileDialogRequest& request) {
        ADD_FAILURE() << "unexpected file dialog: " << request.message.utf8_string();
        return std::optional<wxString>();
    });
}

// ProcessEvent runs the handlers before it returns, so their effects can be checked at once unless
// they queue further work. The event object is set for handlers that look up the sender.
void press(wxWindow* button) {
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(event);
}

fs::path builtResourceFolder() {
    return fs::path(programFolder()) / "resources";
}

TempAppFolders::TempAppFolders(const char* language) {
    // The process id keeps test programs running side by side apart; the random number separates
    // folders within one process.
    root_ = fs::temp_directory_path() /
            ("vexlo-test-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()));
    resources_ = root_ / "resources";
    work_ = root_ / "work";
    fs::create_directories(resources_);
    fs::create_directories(work_);
    for (const auto& entry : fs::directory_iterator(builtResourceFolder())) {
        // A developer's own choices stay out of the tests.
        if (entry.path().filename() == "l.l" || entry.path().filename() == "choices.txt")
            continue;
        fs::create_symlink(entry.path(), resources_ / entry.path().filename());
    }
    // Since "l.l" was left out of the links, this makes a new file; through a link it would
    // overwrite the one in the built resources. With a null `language` there is no such file.
    if (language != nullptr)
        std::ofstream(resources_ / "l.l", std::ios::binary) << language;
    previousCwd_ = fs::current_path();
    fs::current_path(work_);
    app::setAppPaths({work_, resources_});
}

// Leaves the work folder before deleting it. The error_code forms keep the destructor from
// throwing on a file system error, and remove_all deletes the links themselves, not the resources
// they point to.
TempAppFolders::~TempAppFolders() {
    std::error_code error;
    fs::current_path(previousCwd_, error);
    fs::remove_all(root_, error);
}

}  // namespace vexlo::testing
