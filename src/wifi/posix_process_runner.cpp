#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "wifi/process_runner.h"

extern char** environ;

namespace vexlo::wifi {

namespace {

class PosixProcessRunner : public ProcessRunner {
  public:
    explicit PosixProcessRunner(std::chrono::milliseconds timeLimit) : timeLimit_(timeLimit) {}

    ProcessOutput run(const std::string& program,
                      const std::vector<std::string>& arguments) override {
        ProcessOutput output;
        int pipeFds[2];
        if (pipe(pipeFds) != 0)
            return output;
        fcntl(pipeFds[0], F_SETFD, FD_CLOEXEC);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&actions, pipeFds[1]);

        std::vector<std::string> argvText{program};
        argvText.insert(argvText.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& text : argvText)
            argv.push_back(text.data());
        argv.push_back(nullptr);

        pid_t pid = -1;
        int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(pipeFds[1]);
        if (spawned != 0) {
            close(pipeFds[0]);
            return output;
        }

        std::string text;
        bool timedOut = false;
        auto deadline = std::chrono::steady_clock::now() + timeLimit_;
        while (true) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                timedOut = true;
                break;
            }
            pollfd fd{pipeFds[0], POLLIN, 0};
            int ready = poll(&fd, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                continue;
            char buffer[4096];
            ssize_t got = read(pipeFds[0], buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            text.append(buffer, static_cast<std::size_t>(got));
        }
        close(pipeFds[0]);

        // A program may close its output and run on: its end is waited for within the time
        // limit too.
        int status = 0;
        while (!timedOut) {
            pid_t ended = waitpid(pid, &status, WNOHANG);
            if (ended == pid || (ended < 0 && errno != EINTR))
                break;
            if (std::chrono::steady_clock::now() >= deadline) {
                timedOut = true;
                break;
            }
            poll(nullptr, 0, 10);
        }
        if (timedOut) {
            kill(pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        // posix_spawnp reports a missing program through the child on some systems: exit 127.
        output.ran = !(WIFEXITED(status) && WEXITSTATUS(status) == 127 && text.empty());
        output.exitCode = (!timedOut && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
        output.lines = splitOutputLines(text);
        return output;
    }

  private:
    std::chrono::milliseconds timeLimit_;
};

}  // namespace

std::unique_ptr<ProcessRunner> makeProcessRunner(std::chrono::milliseconds timeLimit) {
    return std::make_unique<PosixProcessRunner>(timeLimit);
}

}  // namespace vexlo::wifi
