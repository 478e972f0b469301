#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/account/account_error.hpp"
#include "app/account/account_host.hpp"
#include "core/secret.hpp"

namespace zuvo::app::account {

// The most an answer of the account service may hold; one byte more and it is unreachable.
inline constexpr std::size_t account_answer_limit = 65'536;

// The body of a successful answer, in the one buffer it was read into, which wipes itself.
class AccountAnswer {
public:
    AccountAnswer() : m_buffer(account_answer_limit) {}

    // Appends a chunk unless the answer would then exceed the limit.
    [[nodiscard]] bool append(std::string_view chunk);
    [[nodiscard]] std::string_view text() const { return m_buffer.view().substr(0, m_used); }

private:
    SecretBytes m_buffer;
    std::size_t m_used = 0;
};

// A 2xx answer where no record is expected.
struct NoRecord {};

template <class Record>
using AnswerReader = std::expected<Record, std::string> (*)(std::string_view text);

std::expected<NoRecord, std::string> read_no_record_answer(std::string_view text);
// A 2xx answer whose value is not used, only required to be JSON.
std::expected<NoRecord, std::string> read_any_json_answer(std::string_view text);

// One request of the account service: the path resolved against the origin, "Bearer " and the
// token when one is given, Content-Type "application/json" only with a body, no other header of
// ours. The body is handed to the client as a copy and the caller's buffer wiped at once. The
// whole answer is read before its status is looked at. Any status outside 2xx gives the code of
// its `Body` (or the empty code); a 2xx answer is the body to decode.
boost::asio::awaitable<std::expected<AccountAnswer, AccountErrorCode>> account_exchange(
    const AccountHost& host, std::string method, std::string path, std::optional<SecretBytes> body,
    std::optional<SecretBytes> token);

// A 2xx answer decoded by `read`, an empty one read as "null"; one that does not decode is
// "unreachable".
template <class Record>
std::expected<Record, AccountErrorCode> decode_account_answer(const AccountAnswer& answer,
                                                              AnswerReader<Record> read) {
    const std::string_view text = answer.text().empty() ? std::string_view("null") : answer.text();
    auto record = read(text);
    if (!record) {
        return std::unexpected(AccountErrorCode(unreachable_code));
    }
    return std::move(*record);
}

template <class Record>
boost::asio::awaitable<std::expected<Record, AccountErrorCode>> account_send_for_session(
    const AccountHost& host, std::string method, std::string path, std::optional<SecretBytes> body,
    std::optional<SecretBytes> token, AnswerReader<Record> read) {
    auto exchange =
        account_exchange(host, std::move(method), std::move(path), std::move(body), std::move(token));
    auto answer = co_await std::move(exchange);
    if (!answer) {
        co_return std::unexpected(std::move(answer.error()));
    }
    co_return decode_account_answer(*answer, read);
}

// The same request where the answer carries no record: the literal null or an empty body.
boost::asio::awaitable<std::expected<void, AccountErrorCode>> account_send(const AccountHost& host,
                                                                           std::string method,
                                                                           std::string path,
                                                                           std::optional<SecretBytes> body,
                                                                           std::optional<SecretBytes> token);

// A JSON value as a request body: compact, members in ascending order of their keys. The value's
// texts may hold a password, so each is wiped once written.
SecretBytes account_request_body(nlohmann::json value);

// Overwrites every text inside the value with zeros, up to its capacity.
void wipe_json_texts(nlohmann::json& value);

}  // namespace zuvo::app::account
