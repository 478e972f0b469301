#pragma once

#include <boost/asio/awaitable.hpp>

#include <span>
#include <string_view>

#include "app/dispatch/command_invocation.hpp"
#include "app/dispatch/command_result.hpp"

namespace zuvo::app::dispatch {

enum class Execution { Synchronous, Asynchronous };

// How a failure text is answered: as a JSON string, (for `sign_out`) as an object whose member
// `message` holds it, or as JSON text that the handler wrote itself (an object for the
// command's own failure, a string for an argument that does not read).
enum class FailureForm { Text, MessageObject, WrittenJson };

// A synchronous handler runs at once on the main thread; an asynchronous one runs as a task on
// the runtime and owns its invocation.
using SynchronousHandler = CommandResult (*)(CommandInvocation&);
using AsynchronousHandler = boost::asio::awaitable<CommandResult> (*)(CommandInvocation);

struct DispatcherCommand {
    std::string_view name;
    Execution execution;
    SynchronousHandler synchronous = nullptr;
    AsynchronousHandler asynchronous = nullptr;
    FailureForm failure_form = FailureForm::Text;

    // A command is built once its service has landed and supplied its handler; until then its
    // name is answered as not found.
    [[nodiscard]] bool built() const {
        return execution == Execution::Synchronous ? synchronous != nullptr : asynchronous != nullptr;
    }
};

inline constexpr std::size_t shortest_command_name = 8;
inline constexpr std::size_t longest_command_name = 43;

// Exact, case-sensitive match against a table in byte order; names of the wrong length are
// refused before any comparison.
const DispatcherCommand* find_command(std::span<const DispatcherCommand> table, std::string_view name);

}  // namespace zuvo::app::dispatch
