/*
 * Sends a checked request through a client and collects the answer in memory. run_transfer feeds a
 * HostAnswerSink, which keeps the status, the retained headers and the body, or stops the transfer
 * and records why. host_response_read waits for the outcome before it touches the sink, turns
 * failures into the page's error texts, and checks the encoding last.
 */
#include "app/plugin_host/host_response_read.hpp"

#include "app/plugin_host/host_answer_headers.hpp"
#include "core/text/utf8.hpp"
#include "platform/net/http_transfer.hpp"

namespace zuvo::app::plugin_host {
namespace {

// Called on the client's transfer thread; read by the call once the transfer has ended.
class HostAnswerSink final : public platform::net::HttpResponseSink {
public:
    platform::net::SinkDecision accept_head(const platform::net::HttpResponseHead& head) override {
        answer.status = head.status;
        auto retained = retain_answer_headers(head.headers);
        if (!retained) {
            // Each Stop must set `failure` first: host_response_read dereferences it without a
            // test when the outcome is StoppedBySink.
            failure = std::move(retained.error());
            return platform::net::SinkDecision::Stop;
        }
        answer.headers = std::move(*retained);
        return platform::net::SinkDecision::Continue;
    }

    // Grown piece by piece: a declared length reserves nothing.
    platform::net::SinkDecision accept_body(std::span<const char> chunk) override {
        // The body never exceeds the limit, so the subtraction cannot wrap, whereas adding the
        // sizes first could. With 16777000 bytes held, a chunk of 216 fits and one of 217 stops
        // the transfer before any of it is appended.
        if (chunk.size() > host_answer_body_limit - answer.body.size()) {
            failure = std::string(host_response_too_large_text);
            return platform::net::SinkDecision::Stop;
        }
        answer.body.append(chunk.data(), chunk.size());
        return platform::net::SinkDecision::Continue;
    }

    records::HostResponse answer;
    std::optional<std::string> failure;
};

}  // namespace

platform::net::HttpClientOptions host_request_client_options(std::chrono::milliseconds total_limit,
                                                             std::optional<std::string> authority_pem) {
    platform::net::HttpClientOptions options;
    // Connecting may use up the whole time but gets none beyond it, since the total covers it as
    // well.
    options.connect_timeout = total_limit;
    options.total_timeout = total_limit;
    options.additional_certificate_authority_pem = std::move(authority_pem);
    options.fresh_connection_per_request = true;
    options.http_1_1_only = true;
    options.environment_proxy = true;
    return options;
}

platform::Task<std::expected<records::HostResponse, std::string>> host_response_read(
    std::shared_ptr<platform::net::HttpClient> client, platform::net::HttpRequest request) {
    // Held by shared_ptr because the transfer and this coroutine both use it.
    auto sink = std::make_shared<HostAnswerSink>();
    auto transfer = platform::net::run_transfer(std::move(client), std::move(request), sink);
    const platform::net::HttpTransferResult result = co_await std::move(transfer);
    switch (result.outcome) {
        case platform::net::HttpTransferOutcome::Completed:
            break;
        case platform::net::HttpTransferOutcome::StoppedBySink:
            co_return std::unexpected(std::move(*sink->failure));
        case platform::net::HttpTransferOutcome::FailedDuringBody:
            co_return std::unexpected(std::string(host_response_failed_text));
        case platform::net::HttpTransferOutcome::FailedBeforeHead:
        case platform::net::HttpTransferOutcome::Cancelled:
            co_return std::unexpected(std::string(host_request_failed_text));
    }
    // Checked on the whole body, not by chunk, because a character may be split between two
    // chunks: E2 at the end of one and 82 AC at the start of the next are valid only together.
    if (!text::is_valid_utf8(sink->answer.body)) {
        co_return std::unexpected(std::string(host_response_not_utf8_text));
    }
    co_return std::move(sink->answer);
}

}  // namespace zuvo::app::plugin_host
