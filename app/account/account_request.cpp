/*
 * Carries one request to the account service and brings back either a bounded answer or an error
 * code. The exchange resolves the path, moves token and body into the request, and lets a sink
 * collect the answer while the transfer runs. Afterwards it checks the transfer first, then the
 * status, and only then hands the answer on to be decoded. Failures met on the device and refusals
 * by the service leave through the same error type. Helpers build JSON bodies and overwrite the
 * texts they were made from.
 */
#include "app/account/account_request.hpp"

#include <cstring>
#include <memory>
#include <utility>

#include "app/records/account_records.hpp"
#include "core/json/json.hpp"
#include "core/json/parse.hpp"
#include "core/json/text_bound.hpp"
#include "platform/net/http_transfer.hpp"

namespace zuvo::app::account {
namespace {

using platform::net::SinkDecision;

// Reads the whole answer into one bounded buffer; a head or a chunk past the limit stops it.
class AccountAnswerSink final : public platform::net::HttpResponseSink {
public:
    SinkDecision accept_head(const platform::net::HttpResponseHead& head) override {
        status = head.status;
        // A declared length of 65536 passes and 65537 stops before any body is read. An answer
        // without a declared length is held to the same limit by `append`.
        if (head.content_length && *head.content_length > account_answer_limit) {
            too_large = true;
            return SinkDecision::Stop;
        }
        return SinkDecision::Continue;
    }
    SinkDecision accept_body(std::span<const char> chunk) override {
        if (!answer.append(std::string_view(chunk.data(), chunk.size()))) {
            too_large = true;
            return SinkDecision::Stop;
        }
        return SinkDecision::Continue;
    }

    std::uint16_t status = 0;
    bool too_large = false;
    AccountAnswer answer;
};

// A control byte in the header value would let the token end the header early.
bool fits_in_a_header(std::string_view value) {
    for (const char byte : value) {
        // Without the cast, a byte such as 0xC3 would be negative where `char` is signed, and
        // would be taken for a control byte. Tab is let through.
        const auto code = static_cast<unsigned char>(byte);
        if ((code < 0x20 && code != 0x09) || code == 0x7F) {
            return false;
        }
    }
    return true;
}

std::unexpected<AccountErrorCode> failure(std::string_view code) {
    return std::unexpected(AccountErrorCode(code));
}

}  // namespace

bool AccountAnswer::append(std::string_view chunk) {
    // `m_used` never exceeds the limit, so the subtraction cannot wrap, as a sum of the two sizes
    // could. With 65000 bytes used, 536 are left: a chunk of 536 fits, while one of 537 is refused
    // whole and leaves the buffer unchanged.
    if (chunk.size() > account_answer_limit - m_used) {
        return false;
    }
    std::memcpy(m_buffer.data() + m_used, chunk.data(), chunk.size());
    m_used += chunk.size();
    return true;
}

std::expected<NoRecord, std::string> read_no_record_answer(std::string_view text) {
    auto read = records::read_no_record(text);
    if (!read) {
        return std::unexpected(std::move(read.error()));
    }
    return NoRecord{};
}

std::expected<NoRecord, std::string> read_any_json_answer(std::string_view text) {
    auto read = json::parse(text);
    if (!read) {
        return std::unexpected(std::move(read.error()));
    }
    // The parsed copy may hold texts from the answer, so they are overwritten before it is freed.
    wipe_json_texts(*read);
    return NoRecord{};
}

// `host` is held by reference and the coroutine starts only when awaited, so the caller must keep
// the host alive until the exchange has finished.
boost::asio::awaitable<std::expected<AccountAnswer, AccountErrorCode>> account_exchange(
    const AccountHost& host, std::string method, std::string path, std::optional<SecretBytes> body,
    std::optional<SecretBytes> token) {
    if (!host.origin) {
        co_return failure(unconfigured_code);
    }
    auto url = host.origin->join(path);
    if (!url) {
        co_return failure(unreachable_code);
    }
    platform::net::HttpRequest request;
    request.method = std::move(method);
    request.url = url->href();
    if (token) {
        std::string authorization;
        // "Bearer " is 7 characters, so a token of 40 reserves 47. With the room made first,
        // neither append moves the text and leaves part of the token in freed memory.
        authorization.reserve(7 + token->size());
        authorization.append("Bearer ").append(token->view());
        token->clear();
        if (!fits_in_a_header(authorization)) {
            wipe_string(authorization);
            co_return failure(unauthorized_code);
        }
        request.headers.push_back({"Authorization", std::move(authorization)});
    }
    if (body) {
        request.headers.push_back({"Content-Type", "application/json"});
        request.body = std::string(body->view());
        body->clear();
    }

    auto sink = std::make_shared<AccountAnswerSink>();
    auto sending = platform::net::run_transfer(host.client, std::move(request), sink);
    const platform::net::HttpTransferResult result = co_await std::move(sending);
    // This comes before the status check, because a stopped or broken transfer may already have
    // recorded a 200 with only part of its body.
    if (sink->too_large || result.outcome != platform::net::HttpTransferOutcome::Completed) {
        co_return failure(unreachable_code);
    }
    if (sink->status < 200 || sink->status > 299) {
        auto refusal = records::read_body(sink->answer.text());
        if (!refusal) {
            // A refusal whose body cannot be read, such as an HTML page from a proxy, has no code
            // to pass on. The empty code leads to the general sentence.
            co_return failure("");
        }
        co_return std::unexpected(std::move(refusal->error.code));
    }
    co_return std::move(sink->answer);
}

boost::asio::awaitable<std::expected<void, AccountErrorCode>> account_send(const AccountHost& host,
                                                                           std::string method,
                                                                           std::string path,
                                                                           std::optional<SecretBytes> body,
                                                                           std::optional<SecretBytes> token) {
    auto sending = account_send_for_session<NoRecord>(
        host, std::move(method), std::move(path), std::move(body), std::move(token), &read_no_record_answer);
    auto sent = co_await std::move(sending);
    if (!sent) {
        co_return std::unexpected(std::move(sent.error()));
    }
    co_return std::expected<void, AccountErrorCode>();
}

void wipe_json_texts(nlohmann::json& value) {
    if (value.is_string()) {
        wipe_string(value.get_ref<std::string&>());
        return;
    }
    if (!value.is_structured()) {
        return;
    }
    // Iterating an object visits its members' values, so the recursion reaches texts at any depth
    // of objects and arrays.
    for (auto& member : value) {
        wipe_json_texts(member);
    }
}

SecretBytes account_request_body(nlohmann::json value) {
    // Room for the whole text up front, so it never moves and leaves a copy of a password behind.
    std::string text;
    text.reserve(json::compact_text_bound(value));
    json::write_to(text, value);
    // `body` takes its own copy, so `text` and the values in `value` can be wiped before
    // returning.
    SecretBytes body{std::string_view(text)};
    wipe_string(text);
    wipe_json_texts(value);
    return body;
}

}  // namespace zuvo::app::account
