#pragma once

#include <boost/asio/awaitable.hpp>

#include <functional>

#include "platform/shell/shell.hpp"

namespace zuvo::platform::shell {

// Runs `work` on the shell's main thread and resumes the awaiting task on its own executor once it
// has run: true then, false when the loop ended without running it. The caller must hold no lock
// that the main thread may take.
boost::asio::awaitable<bool> run_on_main_thread(WindowShell& shell, std::function<void()> work);

}  // namespace zuvo::platform::shell
