#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <expected>
#include <optional>
#include <system_error>

#include "platform/file_descriptor.hpp"
#include "platform/process_job.hpp"

namespace zuvo::platform {

// Every job has a watcher of its own: a small process forked for it that starts the job's child
// and stays its parent. The watcher is a child subreaper, so whatever the child starts and leaves
// behind, even a program that moves itself into another group or session, is handed to the
// watcher when its parent ends instead of to the system's first process. The watcher can
// therefore always find and kill every descendant of the job, however they regroup.
//
// It talks to this program over a socket only this program holds the other end of. When that
// socket reaches its end, because the job was destroyed or this program exited or was killed,
// the watcher kills every descendant, reaps them and ends. It leads a session of its own with
// every signal blocked, so a signal to this program's group does not take it first.
struct WatchedJob {
    pid_t watcher = -1;
    pid_t child = -1;
    // Readable once the child has exited (a report) or the watcher has gone (the end).
    FileDescriptor channel;
};

// Forks the watcher, which starts the program with posix_spawn and the given settings. Fails
// with the error posix_spawn gave (ENOENT, EACCES) or the fork's.
std::expected<WatchedJob, std::error_code> start_watched_job(const char* program,
                                                             const posix_spawn_file_actions_t* actions,
                                                             const posix_spawnattr_t* attributes,
                                                             char* const arguments[],
                                                             char* const environment[]);

// What the watcher reported of the child's exit, without waiting and without taking the report:
// nothing while the child runs. A watcher that went before reporting counts as a killed child.
std::optional<ExitStatus> reported_exit(int channel);

// Asks the watcher to kill every descendant of the job, the child among them, and to go on
// killing what they leave behind until the job is destroyed.
void ask_watcher_to_kill(int channel);
// Asks the watcher to end without killing anything; whatever still runs is left to the system.
void ask_watcher_to_release(int channel);

// Asks the watcher to kill the child's group only, reap the child and end; whatever runs in other
// groups is left to the system (a terminal's jobs that ignore its hang-up).
void ask_watcher_to_kill_group_and_release(int channel);

// Tells the watcher to kill every descendant, reap them and end, even while copies of the
// channel are open.
void end_watched_job(int channel);

// Whether any descendant of the watcher other than the child still runs (the child too while it
// has not exited).
bool watched_job_has_running_members(pid_t watcher, pid_t child);

}  // namespace zuvo::platform
