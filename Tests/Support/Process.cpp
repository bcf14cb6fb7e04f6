/*
 * Runs a command as a child whose output and errors go to files in the object's own folder, so it
 * can't block on a full pipe that nobody reads. Wait collects the child once and stores its
 * status, which later calls return.
 */
#include "Tests/Support/Process.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

Process::Process(const Command& command, const std::vector<std::string>& environment) {
    // All that allocates comes before the fork: another thread may hold the allocator's lock at that moment.
    Command words{"env"};
    // env takes the leading "NAME=value" words as settings and the first other word as the
    // program, so the order matters.
    words.insert(words.end(), environment.begin(), environment.end());
    words.insert(words.end(), command.begin(), command.end());
    // The extra element stays null and ends the list for execv.
    std::vector<char*> arguments(words.size() + 1);
    for (size_t i = 0; i < words.size(); ++i) arguments[i] = words[i].data();
    const int streams[] = {open("/dev/null", O_RDONLY | O_CLOEXEC),
                           open((m_folder / "out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600),
                           open((m_folder / "err").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600)};

    m_id = fork();
    if (m_id == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The copies made by dup2 stay open across execv; the originals close.
        for (int i = 0; i < 3; ++i) dup2(streams[i], i);
        execv("/usr/bin/env", arguments.data());
        _exit(127);
    }
    for (const int stream : streams) close(stream);
    if (m_id < 0) throw std::runtime_error("cannot start " + command.front());
}

Process::~Process() {
    Stop();
}

void Process::Signal(int signal) const {
    // Once the child is collected, its id may belong to another process.
    if (!m_status) kill(m_id, signal);
}

int Process::Wait() {
    if (!m_status) {
        int status = 0;
        while (wait4(m_id, &status, 0, &m_usage) < 0 && errno == EINTR) continue;
        // A child ended by SIGKILL, 9, gives 137.
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return *m_status;
}

int Process::Stop(int signal) {
    Signal(signal);
    return Wait();
}

std::string RunTool(const Command& command, const std::vector<std::string>& environment) {
    Process tool(command, environment);
    if (tool.Wait() != 0) throw std::runtime_error(command.front() + " failed: " + tool.Errors());
    return tool.Output();
}
