/*
 * Runs a browser sign-in from the link to its outcome. Starting one checks the request, opens a
 * loopback listener, builds the context and the URL, then spawns a task and enters it among the
 * host's sign-ins in flight. The task accepts connections until one records an outcome, the
 * deadline passes or the sign-in is cancelled. Each connection runs on a strand of its own and
 * shares one record of the outcome and one end signal, and guards close the listener and finish
 * the result on each way out.
 */
#include "app/google/google_sign_in.hpp"

#include <array>
#include <exception>
#include <mutex>

#include "app/dispatch/blocking_work.hpp"
#include "app/google/google_authorization.hpp"
#include "app/google/google_sign_in_callback.hpp"
#include "app/identity/identity_operations.hpp"
#include "app/relay/media/media_stream_request.hpp"
#include "core/expected_macros.hpp"
#include "core/text/base64.hpp"
#include "platform/net/http_reason_phrase.hpp"
#include "platform/net/loopback_server/loopback_listener.hpp"
#include "platform/random_bytes.hpp"

namespace zuvo::app::google {
namespace {

namespace asio = platform::asio;
using namespace asio::experimental::awaitable_operators;
using platform::net::LoopbackConnection;
using platform::net::LoopbackListener;

// What the accept loop and its connections share: the first outcome, and the signal that ends
// every connection once there is one or the loop itself ends.
struct SignInConnections {
    // Guards `outcome`: connections run on separate strands and may record at the same moment.
    std::mutex mutex;
    std::optional<SignInOutcome> outcome;
    platform::CancelSignal ended;

    // The first outcome stays and later ones are dropped. It is stored before the signal is
    // cancelled, because the accept loop wakes on the signal and then reads the outcome without
    // testing it.
    void record(SignInOutcome recorded) {
        {
            const std::lock_guard lock(mutex);
            if (!outcome) {
                outcome = std::move(recorded);
            }
        }
        ended.cancel();
    }
};

// Cancels the signal whichever way the coroutine that holds it ends.
struct EndsOnExit {
    platform::CancelSignal signal;
    ~EndsOnExit() { signal.cancel(); }
};

// 32 bytes are 256 bits, which at 6 bits a character make 43 characters without padding. The
// alphabet needs no escaping in a URL, and 43 is also the shortest length PKCE allows for a
// verifier.
std::expected<std::string, std::error_code> random_text() {
    std::array<std::uint8_t, 32> bytes{};
    ZUVO_RETURN_IF_ERROR(platform::fill_random_bytes(bytes));
    std::string text =
        text::base64_encode(bytes, text::Base64Alphabet::UrlSafe, text::Base64Padding::Unpadded);
    // Only the raw bytes are wiped here; the text made from them is as revealing and is the
    // caller's to wipe where it is secret.
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return text;
}

// The length counts the bytes of the page, not its characters. Each connection carries one
// request, hence "Connection: close".
std::string http_answer(const CallbackAnswer& answer) {
    return "HTTP/1.1 " + std::to_string(answer.status) + " " +
           std::string(platform::net::registered_reason_phrase(answer.status)) +
           "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nContent-Length: " +
           std::to_string(answer.page.size()) + "\r\nConnection: close\r\n\r\n" + answer.page;
}

// The method and target of "METHOD target HTTP/1.1" (or HTTP/1.0, which is answered the same
// way), the first line of the head.
std::optional<std::pair<std::string, std::string>> request_line(std::string_view head) {
    const std::string_view line = head.substr(0, head.find("\r\n"));
    const std::size_t first = line.find(' ');
    // Without a first space this search starts at the end of the line and finds nothing, so one
    // test covers both cases. In "GET /?code=x HTTP/1.1" the spaces are at 3 and 12, and the
    // target is the 12 - 3 - 1 = 8 characters from position 4.
    const std::size_t second = line.find(' ', first == std::string_view::npos ? line.size() : first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos) {
        return std::nullopt;
    }
    // Takes everything after the second space, so a line with a third space fails the version
    // test.
    const std::string_view version = line.substr(second + 1);
    if (version != "HTTP/1.1" && version != "HTTP/1.0") {
        return std::nullopt;
    }
    return std::pair{std::string(line.substr(0, first)),
                     std::string(line.substr(first + 1, second - first - 1))};
}

// One request: its head within 5 seconds and 8 KiB, its answer, then the outcome it brought.
platform::Task<void> serve_callback(LoopbackConnection& connection, std::shared_ptr<SignInContext> context,
                                    std::shared_ptr<SignInConnections> shared) {
    const relay::media::StreamReadSome read_some = [&connection](std::span<char> buffer) {
        return connection.read_some(buffer);
    };
    auto head = co_await (relay::media::read_stream_request_head(read_some) ||
                          context->host->clock().wait_for(callback_head_time_limit));
    // Index 0 means that the head arrived before the time limit. A late or unreadable head gets no
    // answer and records nothing, so the sign-in stays open for another connection.
    if (head.index() != 0 || !std::get<0>(head)) {
        co_return;
    }
    auto line = request_line(*std::get<0>(head));
    // The head can hold the authorization code. The target copied out of it is handed on below and
    // wiped by the callback once it is parsed.
    wipe_string(*std::get<0>(head));
    if (!line) {
        co_return;
    }
    auto handling = google_sign_in_callback(context, std::move(line->first), std::move(line->second));
    CallbackAnswer answered = co_await std::move(handling);
    const std::string bytes = http_answer(answered);
    // The page is written before the outcome is recorded, because recording ends every connection,
    // this one included, and could cut the page short. A failed write is ignored: a browser that
    // has gone away doesn't undo a finished sign-in.
    [[maybe_unused]] const auto written = co_await connection.write_all(bytes);
    if (answered.outcome) {
        shared->record(std::move(*answered.outcome));
    }
}

platform::Task<void> close_when_ended(std::shared_ptr<LoopbackConnection> connection,
                                      platform::CancelSignal ended) {
    co_await ended.wait();
    connection->close();
}

// An exception must not leave this coroutine. The || operator waits for one side to succeed, so a
// side that throws would leave the race waiting on the end signal, and the broken connection open
// until the whole sign-in ended.
platform::Task<void> serving_without_failure(std::shared_ptr<LoopbackConnection> connection,
                                             std::shared_ptr<SignInContext> context,
                                             std::shared_ptr<SignInConnections> shared) {
    try {
        co_await serve_callback(*connection, std::move(context), std::move(shared));
    } catch (const std::exception&) {
    }
}

// Served until it answers or the sign-in ends; a connection that fails is dropped.
platform::Task<void> run_callback_connection(LoopbackConnection accepted,
                                             std::shared_ptr<SignInContext> context,
                                             std::shared_ptr<SignInConnections> shared) {
    // Shared because both sides of the race below use the connection.
    auto connection = std::make_shared<LoopbackConnection>(std::move(accepted));
    // The sign-in may have ended between the accept and the first run of this coroutine; the
    // connection is then only closed.
    if (!shared->ended.is_cancelled()) {
        try {
            co_await (close_when_ended(connection, shared->ended) ||
                      serving_without_failure(connection, context, shared));
        } catch (const std::exception&) {
        }
    }
    connection->close();
}

// Accepts until a connection records an outcome; a failed accept is tried again after 100 ms.
// However it ends (an outcome, the deadline, a cancel), the listener closes and every
// connection still served ends.
platform::Task<SignInOutcome> accept_callbacks(std::shared_ptr<LoopbackListener> listener,
                                               std::shared_ptr<SignInContext> context) {
    const asio::any_io_executor executor = co_await asio::this_coro::executor;
    auto shared = std::make_shared<SignInConnections>();
    const EndsOnExit ending{shared->ended};
    for (;;) {
        // Each accepted socket gets a new strand, so the two sides of its race never run at the
        // same time while separate connections still can.
        auto next = co_await (shared->ended.wait() || listener->accept(asio::make_strand(executor)));
        if (next.index() == 0) {
            break;
        }
        auto& accepted = std::get<1>(next);
        if (!accepted) {
            // Without the pause, an accept that keeps failing at once would spin this loop.
            co_await context->host->clock().wait_for(callback_accept_pause);
            continue;
        }
        const asio::any_io_executor strand = accepted->executor();
        // Detached, so that a silent connection can't hold up the one that brings the browser's
        // return. It shares ownership of the context and the record, and so may outlive this loop.
        asio::co_spawn(strand, run_callback_connection(std::move(*accepted), context, shared),
                       asio::detached);
    }
    listener->close();
    const std::lock_guard lock(shared->mutex);
    // The outcome is set here: the loop is left only through the end signal, and until this
    // coroutine exits only `record` cancels that signal, after storing an outcome.
    co_return std::move(*shared->outcome);
}

// Closes the listener however the task ends, even when it is destroyed without running.
struct ClosesListener {
    std::shared_ptr<LoopbackListener> listener;
    ~ClosesListener() { listener->close(); }
};

// Finishes the result with none unless the task gave it an outcome first.
struct FinishesResult {
    std::shared_ptr<SignInResult> result;
    ~FinishesResult() { result->finish(std::nullopt); }
};

// Both guards stand outside the try block, so they also cover an exception. A cancelled sign-in
// matches neither branch below and is finished with none by the guard.
platform::Task<void> google_sign_in_expiry(std::shared_ptr<LoopbackListener> listener,
                                           std::shared_ptr<SignInContext> context,
                                           platform::CancelSignal cancel,
                                           std::shared_ptr<SignInResult> result) {
    const ClosesListener closing{listener};
    const FinishesResult finishing{result};
    platform::Clock& clock = context->host->clock();
    // Counted from the task's first run, and it covers the code exchange too: a browser that
    // returns just before the 600 seconds are over can still run out of time.
    const auto deadline = clock.now() + sign_in_time_limit;
    try {
        auto racing = platform::run_until(accept_callbacks(listener, context), cancel, clock, deadline);
        auto outcome = co_await std::move(racing);
        // This tests only whether the accept loop ended by itself. The outcome inside may still be
        // a failure, such as a refusal by Google, and is passed on as it is.
        if (outcome) {
            result->finish(std::move(*outcome));
        } else if (outcome.error() == platform::Interruption::DeadlineExceeded) {
            result->finish(std::unexpected(std::string(sign_in_expired_text)));
        }
    } catch (const std::exception&) {
    }
}

}  // namespace

boost::asio::awaitable<std::expected<std::string, std::string>> google_start_sign_in(
    std::shared_ptr<GoogleHost> host, SignInExecutors executors, std::string agent, std::string owner,
    std::string name, std::optional<records::GoogleSeal> seal,
    std::optional<identity::IdentityHost> identity) {
    // Every check comes before the listener is opened and before the host's entries are touched,
    // so a refused start leaves an earlier sign-in of the agent running.
    if (!host->client()) {
        co_return std::unexpected(std::string(not_configured_text));
    }
    ZUVO_CO_RETURN_IF_ERROR(require_account_key(agent));
    ZUVO_CO_RETURN_IF_ERROR(require_account_key(owner));
    if (identity) {
        auto asking = dispatch::run_on_blocking_pool(
            executors.blocking, [identity] { return identity::identity_public_key(*identity); });
        auto signed_in = co_await std::move(asking);
        // The outer failure is the blocking job's and gets a fixed text; the identity's own error,
        // one level further in, is returned unchanged below.
        if (!signed_in) {
            co_return std::unexpected(std::string(identity::identity_incomplete_text));
        }
        ZUVO_CO_ASSIGN_OR_RETURN(const std::string signed_in_key, std::move(*signed_in));
        if (signed_in_key != owner) {
            co_return std::unexpected(std::string(invalid_account_key_text));
        }
    }
    auto opened = LoopbackListener::open(executors.tasks);
    auto state = random_text();
    auto verifier = random_text();
    if (!opened || !state || !verifier) {
        co_return std::unexpected(std::string(sign_in_start_failed_text));
    }
    auto listener = std::make_shared<LoopbackListener>(std::move(*opened));
    auto context = std::make_shared<SignInContext>();
    context->client = *host->client();
    context->agent = std::move(agent);
    context->owner = std::move(owner);
    context->name = std::move(name);
    // The listener must be open by now, since its port is part of the address. The same string
    // goes into the link and later into the token request, where Google expects the two to match.
    context->redirect_uri = "http://127.0.0.1:" + std::to_string(listener->port());
    context->state = std::move(*state);
    context->verifier = SecretBytes(std::string_view(*verifier));
    wipe_string(*verifier);
    context->host = host;
    context->seal = std::move(seal);
    context->identity = std::move(identity);
    context->blocking = executors.blocking;
    // Only the challenge derived from the verifier goes into the URL; the verifier stays in the
    // context until the code is exchanged.
    std::string url =
        google_authorization_url(host->endpoints().authorization, context->client.client_id,
                                 context->redirect_uri, context->state, pkce_challenge(context->verifier));
    const platform::CancelSignal cancel;
    auto result = std::make_shared<SignInResult>();
    // Copied because the context is moved into the task before the entry is made.
    const std::string agent_key = context->agent;
    asio::co_spawn(asio::make_strand(executors.tasks),
                   google_sign_in_expiry(std::move(listener), std::move(context), cancel, result),
                   asio::detached);
    // The entry holds the same signal that the task races against, so cancelling the entry ends
    // the task.
    host->pending_sign_ins().replace(agent_key,
                                     PendingSignIn{.cancel = cancel, .task = result, .result = result});
    co_return url;
}

void google_cancel_pending_sign_in(const GoogleHost& host, std::string_view agent) {
    host.pending_sign_ins().cancel(agent);
}

}  // namespace zuvo::app::google
