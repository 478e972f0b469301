#pragma once

#include <sys/types.h>

namespace zuvo::platform {

// Jobs die with this program, even when it is killed: a small watcher process, forked on the
// first job, holds one end of a socket whose other end only this program holds. Each job's group
// is told to it when the job starts and forgotten before the job's child is reaped (so that a
// reused process id is never taken for the group). When the socket reaches its end, because
// this program exited or was killed, the watcher kills every group still told and ends. It sits
// in a session of its own and ignores the terminal's signals, so a signal to this program's
// group does not take it first. Best effort: without the watcher jobs still die when they are
// destroyed.
void watch_job_group(pid_t group);
void forget_job_group(pid_t group);

}  // namespace zuvo::platform
