#include "app/app_agents/agent_publication_trip.hpp"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <mutex>
#include <optional>
#include <utility>

#include "app/app_agents/agent_operation.hpp"
#include "app/app_agents/agent_relay_transport.hpp"
#include "core/expected_macros.hpp"

namespace zuvo::app::app_agents {
namespace {

using platform::net::HttpTransferOutcome;
using platform::net::HttpTransferResult;

// What the worker hands back: the publication and how its post ended, or why nothing was sent.
struct SentPublication {
    PreparedPublication publication;
    HttpTransferResult result;
};
using SendOutcome = std::expected<SentPublication, std::string>;
using SendFinished = std::function<void(SendOutcome)>;

// The post between the worker that starts it and a cancellation from the awaiting side: a
// cancellation before the start keeps it from starting, one after it cancels the transfer.
class PostStart {
public:
    void start(PreparedPublication publication, const SendFinished& finished) {
        const std::lock_guard lock(m_mutex);
        if (m_cancelled) {
            HttpTransferResult cancelled;
            cancelled.outcome = HttpTransferOutcome::Cancelled;
            finished(SentPublication{std::move(publication), std::move(cancelled)});
            return;
        }
        m_http = publication.http;
        auto request = std::move(publication.request);
        auto sink = publication.sink;
        auto held = std::make_shared<PreparedPublication>(std::move(publication));
        m_transfer =
            m_http->start(std::move(request), std::move(sink), [held, finished](HttpTransferResult result) {
                finished(SentPublication{std::move(*held), std::move(result)});
            });
    }

    void cancel() {
        const std::lock_guard lock(m_mutex);
        m_cancelled = true;
        if (m_transfer) {
            m_http->cancel(*m_transfer);
        }
    }

private:
    std::mutex m_mutex;
    bool m_cancelled = false;
    std::shared_ptr<platform::net::HttpClient> m_http;
    std::optional<platform::net::TransferId> m_transfer;
};

// The worker's part: everything up to the start of the post.
std::expected<PreparedPublication, std::string> prepared_publication(AgentHttpClient& client,
                                                                     const AgentLookup& lookup,
                                                                     AgentEventBuilder& build) {
    ZUVO_ASSIGN_OR_RETURN(const auto agent, lookup.find_and_load());
    ZUVO_ASSIGN_OR_RETURN(auto event, build(agent, client.sources()));
    return prepare_agent_publication(client, agent.membership, *agent.key, std::move(event));
}

}  // namespace

boost::asio::awaitable<std::expected<json::WrittenJson, std::string>> sign_and_publish_agent_event(
    boost::asio::any_io_executor blocking, std::shared_ptr<AgentHttpClient> client, AgentLookup lookup,
    AgentEventBuilder build) {
    auto post_start = std::make_shared<PostStart>();
    auto initiate = [&](auto handler) {
        using Handler = decltype(handler);
        auto executor = boost::asio::get_associated_executor(handler);
        auto slot = boost::asio::get_associated_cancellation_slot(handler);
        if (slot.is_connected()) {
            slot.assign([post_start](boost::asio::cancellation_type) { post_start->cancel(); });
        }
        // As in run_transfer: the work guard goes with the outcome and is released on the awaiting
        // side, and the post uses an executor that counts no work, so the thread that finishes
        // never touches the awaiting side after posting.
        auto held = std::make_shared<std::optional<Handler>>(std::move(handler));
        auto work = boost::asio::make_work_guard(executor);
        auto untracked = boost::asio::prefer(executor, boost::asio::execution::outstanding_work.untracked);
        SendFinished finished = [held, untracked, work](SendOutcome outcome) mutable {
            boost::asio::post(untracked, [held, work, outcome = std::move(outcome)]() mutable {
                Handler resumed = std::move(**held);
                held->reset();
                work.reset();
                std::move(resumed)(std::move(outcome));
            });
        };
        boost::asio::post(blocking, [client = std::move(client), lookup = std::move(lookup),
                                     build = std::move(build), post_start, finished]() mutable {
            std::optional<std::expected<PreparedPublication, std::string>> prepared;
            try {
                prepared.emplace(prepared_publication(*client, lookup, build));
            } catch (...) {
                prepared.emplace(std::unexpect, std::string(native_operation_failed_text));
            }
            if (!*prepared) {
                finished(std::unexpected(std::move(prepared->error())));
                return;
            }
            post_start->start(std::move(**prepared), finished);
        });
    };
    auto sent = co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void(SendOutcome)>(
        initiate, boost::asio::use_awaitable);
    ZUVO_CO_ASSIGN_OR_RETURN(auto done, std::move(sent));
    // The answer is the body as the worker wrote it, rather than the event written again here.
    std::string written = std::move(done.publication.written_event);
    ZUVO_CO_RETURN_IF_ERROR(judged_publication(std::move(done.publication), done.result));
    co_return json::WrittenJson(std::move(written));
}

}  // namespace zuvo::app::app_agents
