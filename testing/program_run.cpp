/*
 * Spawns a program with both output streams on pipes, collects them until each reaches its end,
 * and only then reaps the child. Reading both through one poll loop keeps a child from blocking on
 * a full pipe while the other is being read.
 */
#include "testing/program_run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace zuvo::testing {

namespace {

// The pointers refer to the strings' own storage, so texts must stay alive and unchanged until the
// spawn. The closing null is the end mark that argv and envp need.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> list;
    for (std::string& text : texts) {
        list.push_back(text.data());
    }
    list.push_back(nullptr);
    return list;
}

}  // namespace

ProgramRun run_program(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                       const std::map<std::string, std::string>& environment) {
    ProgramRun run;
    int out_pipe[2];
    int err_pipe[2];
    // Close-on-exec keeps the pipe ends themselves out of the child; the copies made by dup2 as 1
    // and 2 stay open there.
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
        return run;
    }
    std::vector<std::string> argument_texts = arguments;
    std::vector<std::string> environment_texts;
    for (const auto& [name, value] : environment) {
        environment_texts.push_back(name + "=" + value);
    }
    std::vector<char*> argv = pointers(argument_texts);
    std::vector<char*> envp = pointers(environment_texts);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    pid_t child = 0;
    const int started = ::posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (started == 0) {
        std::array<pollfd, 2> streams{pollfd{out_pipe[0], POLLIN, 0}, pollfd{err_pipe[0], POLLIN, 0}};
        std::array<std::string*, 2> sinks{&run.out, &run.err};
        int open_streams = 2;
        // The end of a stream comes only when every holder of its write end has closed it, which
        // is why the parent closes its own copies first.
        while (open_streams > 0) {
            if (::poll(streams.data(), streams.size(), -1) < 0 && errno != EINTR) {
                break;
            }
            for (std::size_t index = 0; index < streams.size(); ++index) {
                if (streams[index].fd < 0 || streams[index].revents == 0) {
                    continue;
                }
                char buffer[4096];
                const ssize_t count = ::read(streams[index].fd, buffer, sizeof buffer);
                if (count > 0) {
                    sinks[index]->append(buffer, static_cast<std::size_t>(count));
                } else {
                    // poll skips negative descriptors, so a finished stream no longer wakes the
                    // loop.
                    streams[index].fd = -1;
                    --open_streams;
                }
            }
        }
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        // A child ended by SIGKILL, signal 9, gives 137.
        run.status = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    }
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    return run;
}

}  // namespace zuvo::testing
