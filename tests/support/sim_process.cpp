#include "sim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

extern char** environ;

namespace vexlo::testing {

std::string programFolder() {
    return VEXLO_BIN_DIR;
}

SimProcess::SimProcess(const std::string& program, const std::vector<std::string>& arguments,
                       std::chrono::milliseconds startTimeout) {
    std::string path =
        program.find('/') == std::string::npos ? programFolder() + "/" + program : program;
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        throw std::runtime_error("pipe failed");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);

    std::vector<std::string> argvText{path};
    argvText.insert(argvText.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : argvText)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    int spawned = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    if (spawned != 0) {
        close(pipeFds[0]);
        throw std::runtime_error("cannot start " + path);
    }
    outputFd_ = pipeFds[0];

    // The first line of its output is the device path.
    auto deadline = std::chrono::steady_clock::now() + startTimeout;
    std::string line;
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd fd{outputFd_, POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(left.count())) <= 0)
            break;
        char c;
        if (::read(outputFd_, &c, 1) != 1)
            break;
        if (c == '\n') {
            devicePath_ = line;
            break;
        }
        line += c;
    }
    if (devicePath_.empty()) {
        stop();
        throw std::runtime_error(path + " printed no device path");
    }
    // Keep draining its output so that it never blocks on a full pipe.
    int fd = outputFd_;
    std::thread([fd] {
        char buffer[4096];
        while (::read(fd, buffer, sizeof buffer) > 0) {
        }
        close(fd);
    }).detach();
}

SimProcess::~SimProcess() {
    stop();
}

bool SimProcess::running() const {
    if (pid_ <= 0)
        return false;
    return waitpid(pid_, nullptr, WNOHANG) == 0;
}

void SimProcess::pressReset() {
    if (pid_ > 0)
        kill(pid_, SIGUSR2);
}

int SimProcess::stop() {
    if (pid_ <= 0)
        return -1;
    kill(pid_, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100; ++i) {
        pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_ || done < 0) {
            pid_ = -1;
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
}

}  // namespace vexlo::testing
