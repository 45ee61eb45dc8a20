#pragma once

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class wxWindow;

namespace vexlo::testing {

/// @brief Runs the GUI event loop until pred() holds or the timeout passes; answers pred().
bool pumpUntil(const std::function<bool()>& pred,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));
/// @brief Runs the GUI event loop for a while.
void pumpFor(std::chrono::milliseconds duration);

/// @brief Presses a button as a click would: its wxEVT_BUTTON, handled at once.
void press(wxWindow* button);

/// @brief A private resource folder for one test (images, icons and catalogs of the build,
/// its own language file) and a private working folder, made the process's folders.
class TempAppFolders {
  public:
    explicit TempAppFolders(const char* language = "en");
    ~TempAppFolders();
    const std::filesystem::path& resources() const { return resources_; }
    const std::filesystem::path& work() const { return work_; }

  private:
    std::filesystem::path root_, resources_, work_, previousCwd_;
};

/// @brief Records the message boxes shown while it lives (texts and captions, UTF-8) instead
/// of showing them; the harness's default handler makes an unexpected message box a failure.
class MessageBoxRecorder {
  public:
    MessageBoxRecorder();
    ~MessageBoxRecorder();
    struct Message {
        std::string text, caption;
    };
    const std::vector<Message>& messages() const { return messages_; }
    std::string lastText() const { return messages_.empty() ? "" : messages_.back().text; }
    void clear() { messages_.clear(); }

  private:
    std::vector<Message> messages_;
};

/// @brief Makes every question asked from now on a test failure (answered yes).
void failOnUnexpectedQuestions();

/// @brief Answers the yes/no questions asked while it lives with the queued answers, in order,
/// and records their texts; a question beyond the queue is a failure (answered yes).
class QuestionScript {
  public:
    explicit QuestionScript(std::deque<bool> answers);
    ~QuestionScript();
    const std::vector<std::string>& asked() const { return asked_; }

  private:
    std::deque<bool> answers_;
    std::vector<std::string> asked_;
};

/// @brief Answers the yes/no questions asked while it lives with its answer (yes unless told
/// otherwise) and records their texts and captions (UTF-8); afterwards an unexpected question is
/// a failure again.
class QuestionRecorder {
  public:
    explicit QuestionRecorder(bool answer = true);
    ~QuestionRecorder();
    struct Question {
        std::string text, caption;
    };
    void answer(bool yes) { answer_ = yes; }
    const std::vector<Question>& asked() const { return asked_; }
    void clear() { asked_.clear(); }

  private:
    bool answer_;
    std::vector<Question> asked_;
};

/// @brief Answers the file dialogs shown while it lives with the queued answers, in order (a
/// path, or nothing for cancel), and records what each dialog asked.
class FileDialogScript {
  public:
    explicit FileDialogScript(std::deque<std::optional<std::string>> answers);
    ~FileDialogScript();
    struct Asked {
        bool save;
        bool askBeforeReplacing;
        std::string message, defaultDir, defaultFile, wildcard;
    };
    const std::vector<Asked>& asked() const { return asked_; }

  private:
    std::deque<std::optional<std::string>> answers_;
    std::vector<Asked> asked_;
};

/// @brief The built resource folder beside the test programs.
std::filesystem::path builtResourceFolder();

}  // namespace vexlo::testing
