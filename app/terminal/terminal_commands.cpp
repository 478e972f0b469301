/*
 * Turns terminal commands into calls on the backend and the registry. A command reads its
 * arguments, moves them into a lambda, and has `on_terminals` run that on the blocking pool; the
 * two layers of errors that come back are then flattened into one answer. The owner id from the
 * create command is needed by all the others, and the terminal id from a spawn by read, write,
 * resize and close.
 */
#include "app/terminal/terminal_commands.hpp"

#include <nlohmann/json.hpp>

#include "app/dispatch/blocking_work.hpp"
#include "app/records/terminal_context.hpp"
#include "app/records/terminal_read.hpp"
#include "app/terminal/terminal_context_validation.hpp"
#include "app/terminal/terminal_texts.hpp"
#include "app/terminal/terminals.hpp"
#include "core/expected_macros.hpp"
#include "core/json/json.hpp"
#include "core/json/written_json.hpp"
#include "core/text/base64.hpp"

namespace zuvo::app::terminal {

namespace {

using Json = nlohmann::json;

// Counted in bytes of the string, not characters; input of exactly this size still passes.
constexpr std::size_t most_input_bytes = 1048576;

std::expected<void, std::string> check_terminal_size(platform::TerminalSize size) {
    // Both ends are allowed: 2 to 500 columns and 1 to 300 rows, so 80 by 24 passes and a single
    // column does not.
    if (size.columns < 2 || size.columns > 500 || size.rows < 1 || size.rows > 300) {
        return std::unexpected(std::string(dimensions_text));
    }
    return {};
}

// Only reads the two numbers as 16-bit values. The narrower range is left to
// `check_terminal_size`, so that each command can place that check where its order of errors needs
// it.
std::expected<platform::TerminalSize, std::string> terminal_size_argument(
    const dispatch::CommandInvocation& invocation) {
    ZUVO_ASSIGN_OR_RETURN(const auto columns, invocation.argument<std::uint16_t>("cols"));
    ZUVO_ASSIGN_OR_RETURN(const auto rows, invocation.argument<std::uint16_t>("rows"));
    return platform::TerminalSize{columns, rows};
}

// Every terminal command hands its work, with its own handle on the state, to the blocking pool,
// where only the registry's lock is waited for.
template <typename Body>
boost::asio::awaitable<std::expected<std::invoke_result_t<Body&, Terminals&>, std::string>> on_terminals(
    const dispatch::CommandInvocation& invocation, Body body) {
    // The invocation is held by reference across the wait below, which works because each command
    // awaits this at once and keeps the invocation in its own frame.
    auto terminals = invocation.state<Terminals>("terminals");
    if (!terminals) {
        co_return std::unexpected(std::move(terminals.error()));
    }
    // The work owns its handle on the state and its body, so it depends on nothing in this frame
    // while it runs on another thread. It is mutable so that a body may move its captures out, as
    // the write command does.
    auto work = [terminals = std::move(*terminals), body = std::move(body)]() mutable {
        return body(*terminals);
    };
    co_return co_await dispatch::run_on_blocking_pool(invocation.runtime().blocking, std::move(work));
}

// A nested result of the blocking pool, flattened: the pool's own failure or the body's.
template <typename Value>
std::expected<Value, std::string> flattened(
    std::expected<std::expected<Value, std::string>, std::string> result) {
    // The pool's failure is looked at first, since there is no inner result to read in that case.
    if (!result) {
        return std::unexpected(std::move(result.error()));
    }
    return std::move(*result);
}

dispatch::CommandResult null_answer(const std::expected<void, std::string>& done) {
    if (!done) {
        return std::unexpected(done.error());
    }
    // Success without a value is answered as null.
    return nullptr;
}

}  // namespace

boost::asio::awaitable<dispatch::CommandResult> terminal_create_owner(
    dispatch::CommandInvocation invocation) {
    auto create = [](Terminals& terminals) { return terminals.backend().create_owner(terminals.registry()); };
    auto created = co_await on_terminals(invocation, std::move(create));
    ZUVO_CO_ASSIGN_OR_RETURN(auto owner, flattened(std::move(created)));
    co_return Json(std::move(owner));
}

boost::asio::awaitable<dispatch::CommandResult> terminal_spawn(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto owner, invocation.argument<std::string>("owner"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto context, records::read_terminal_context(invocation.arguments()));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto size, terminal_size_argument(invocation));
    auto spawn = [owner = std::move(owner), context = std::move(context), size,
                  executor = invocation.runtime().tasks](
                     Terminals& terminals) -> std::expected<std::string, std::string> {
        // Both checks run inside the work, the context before the size, so a request with both
        // wrong gets the context's error. Neither reaches the backend.
        ZUVO_RETURN_IF_ERROR(terminal_context_validate(context));
        ZUVO_RETURN_IF_ERROR(check_terminal_size(size));
        return terminals.backend().spawn(terminals.registry(), executor, owner, context, size);
    };
    auto spawned = co_await on_terminals(invocation, std::move(spawn));
    ZUVO_CO_ASSIGN_OR_RETURN(auto id, flattened(std::move(spawned)));
    co_return Json(std::move(id));
}

boost::asio::awaitable<dispatch::CommandResult> terminal_read(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto owner, invocation.argument<std::string>("owner"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto id, invocation.argument<std::string>("id"));
    // Only the lookup runs on the pool; the handle comes back here and the read is awaited by this
    // coroutine.
    auto open = [owner = std::move(owner), id = std::move(id)](Terminals& terminals) {
        return terminals.backend().open(terminals.registry(), owner, id);
    };
    auto opened = co_await on_terminals(invocation, std::move(open));
    ZUVO_CO_ASSIGN_OR_RETURN(auto terminal, flattened(std::move(opened)));
    // The wait for output is a timer on the runtime, never a pool thread.
    auto reading = terminal->read();
    // `terminal` stays in this frame until the read is done, so the handle lives on even if the
    // terminal is closed meanwhile.
    const auto read = co_await std::move(reading);
    // Output is raw bytes and may break off in the middle of a UTF-8 character, which a JSON
    // string cannot carry, hence the base64. No output gives an empty string.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(read.output.data());
    co_return json::WrittenJson(json::write(records::TerminalRead{
        text::base64_encode(std::span(bytes, read.output.size())), read.ended, read.exit_code}));
}

boost::asio::awaitable<dispatch::CommandResult> terminal_write(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto owner, invocation.argument<std::string>("owner"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto id, invocation.argument<std::string>("id"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto data, invocation.argument<std::string>("data"));
    // Checked before the hand-over, so oversized input is refused without a lookup, whether or not
    // the terminal exists.
    if (data.size() > most_input_bytes) {
        co_return std::unexpected(std::string(input_too_large_text));
    }
    auto write = [owner = std::move(owner), id = std::move(id),
                  data = std::move(data)](Terminals& terminals) mutable -> std::expected<void, std::string> {
        ZUVO_ASSIGN_OR_RETURN(const auto terminal, terminals.backend().open(terminals.registry(), owner, id));
        // The body runs once, so the input can be moved on instead of copied.
        return terminal->write(std::move(data));
    };
    co_return null_answer(flattened(co_await on_terminals(invocation, std::move(write))));
}

boost::asio::awaitable<dispatch::CommandResult> terminal_resize(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto owner, invocation.argument<std::string>("owner"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto id, invocation.argument<std::string>("id"));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto size, terminal_size_argument(invocation));
    // Unlike in a spawn, the size is checked before any work is queued, so a bad size is reported
    // even for an unknown terminal.
    ZUVO_CO_RETURN_IF_ERROR(check_terminal_size(size));
    auto resize = [owner = std::move(owner), id = std::move(id),
                   size](Terminals& terminals) -> std::expected<void, std::string> {
        ZUVO_ASSIGN_OR_RETURN(const auto terminal, terminals.backend().open(terminals.registry(), owner, id));
        return terminal->resize(size);
    };
    co_return null_answer(flattened(co_await on_terminals(invocation, std::move(resize))));
}

boost::asio::awaitable<dispatch::CommandResult> terminal_close(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto owner, invocation.argument<std::string>("owner"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto id, invocation.argument<std::string>("id"));
    // Closing goes straight to the registry and not through the backend, so the answer is the
    // registry's own even where the backend refuses to open terminals.
    auto close = [owner = std::move(owner), id = std::move(id)](Terminals& terminals) {
        return terminals.registry().close(owner, id);
    };
    co_return null_answer(flattened(co_await on_terminals(invocation, std::move(close))));
}

boost::asio::awaitable<dispatch::CommandResult> terminal_close_owner(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto owner, invocation.argument<std::string>("owner"));
    // Takes no terminal id: the registry is given the owner alone.
    auto close = [owner = std::move(owner)](Terminals& terminals) {
        return terminals.registry().close_owner(owner);
    };
    co_return null_answer(flattened(co_await on_terminals(invocation, std::move(close))));
}

}  // namespace zuvo::app::terminal
