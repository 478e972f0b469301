/*
 * Starts the thread-backed runtime that commands run on and hands the dispatcher its two
 * executors, one for asynchronous and one for blocking work.
 */
#include "app/assembly/application_runtime.hpp"

#include <iostream>
#include <system_error>

namespace zuvo::app::assembly {

std::unique_ptr<platform::Runtime> start_application_runtime() {
    try {
        // Only std::system_error, which a failed thread start throws, becomes null; other
        // exceptions reach the caller.
        return std::make_unique<platform::Runtime>(
            platform::RuntimeThreads{.asynchronous = 3, .blocking = 4});
    } catch (const std::system_error& failure) {
        std::cerr << "zuvo: unable to start the asynchronous runtime: " << failure.what() << "\n";
        return nullptr;
    }
}

dispatch::CommandRuntime command_runtime_of(platform::Runtime& runtime) {
    return {runtime.executor(), runtime.blocking_pool().get_executor()};
}

}  // namespace zuvo::app::assembly
