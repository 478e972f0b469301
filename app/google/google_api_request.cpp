/*
 * Carries out one call to a Google API for an agent, from the raw request record to a JSON value
 * or a saved file. The request is checked and decoded once into a CheckedCall, which stays
 * constant while a loop fetches an access token, sends the call and takes the answer. A 401 drops
 * the cached token and runs the loop a second time, so sending must leave the call and its upload
 * bytes intact. Failures travel as texts in std::expected, and the macros return them early from
 * the step that met them.
 */
#include "app/google/google_api_request.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "app/dispatch/blocking_work.hpp"
#include "app/google/google_accounts.hpp"
#include "app/google/google_api_checks.hpp"
#include "app/google/google_saved_answer.hpp"
#include "app/google/google_token_request.hpp"
#include "core/expected_macros.hpp"
#include "core/json/json.hpp"
#include "core/json/parse.hpp"
#include "core/text/ascii_case.hpp"
#include "core/text/base64.hpp"
#include "platform/net/streamed_http_answer.hpp"

namespace zuvo::app::google {
namespace {

using Answer = std::unique_ptr<platform::net::StreamedHttpAnswer>;

constexpr std::size_t upload_piece_bytes = 262'144;

// The decoded upload, held once: every attempt's PUT reads it through a source of its own.
class SharedUploadSource final : public platform::net::HttpBodySource {
public:
    explicit SharedUploadSource(std::shared_ptr<const std::vector<std::uint8_t>> bytes)
        : m_bytes(std::move(bytes)) {}

    // The full size, not what is left to send; it equals the sum of the pieces that pull() hands
    // out.
    [[nodiscard]] std::uint64_t length() const override { return m_bytes->size(); }
    std::expected<std::vector<std::byte>, std::string> pull() override {
        // m_sent stays at or below the size, so the subtraction cannot wrap. An upload of 600,000
        // bytes goes out as 262,144, 262,144 and 75,712 bytes; after that each pull gives an empty
        // vector.
        const std::size_t piece = std::min(upload_piece_bytes, m_bytes->size() - m_sent);
        const auto* start = reinterpret_cast<const std::byte*>(m_bytes->data()) + m_sent;
        m_sent += piece;
        return std::vector<std::byte>(start, start + piece);
    }

private:
    // Shared and const: a source keeps the bytes alive for as long as the request holds it, and
    // cannot change them for a later attempt.
    std::shared_ptr<const std::vector<std::uint8_t>> m_bytes;
    std::size_t m_sent = 0;
};

// A call that has passed its checks.
struct CheckedCall {
    url::Url address;
    std::string method;
    // Serialised JSON. With nullopt the first request has neither a body nor a Content-Type
    // header.
    std::optional<std::string> body;
    // Null for a call without an upload; send_call tests this to decide whether a PUT follows.
    std::shared_ptr<const std::vector<std::uint8_t>> upload;
    std::string upload_type;
    std::optional<records::GoogleSave> save;
};

// Takes the request by value so that its strings can be moved into the call. Address and method
// are checked before the upload is decoded, so a call refused for either costs no decoding.
std::expected<CheckedCall, std::string> check_call(records::GoogleRequest request) {
    ZUVO_ASSIGN_OR_RETURN(auto address, google_api_url_check(request.url));
    ZUVO_RETURN_IF_ERROR(google_method_check(request.method));
    CheckedCall call{.address = std::move(address),
                     .method = std::move(request.method),
                     .body = std::nullopt,
                     .upload = nullptr,
                     .upload_type = {},
                     .save = std::move(request.save)};
    if (request.upload) {
        auto decoded = text::base64_decode(request.upload->data);
        if (!decoded) {
            return std::unexpected(std::string("Invalid upload data"));
        }
        // The limit applies to the decoded bytes, not to the longer base64 text; exactly
        // 52,428,800 bytes still pass.
        if (decoded->size() > largest_upload) {
            return std::unexpected(std::string("Files over 50 MB cannot be uploaded"));
        }
        call.upload = std::make_shared<const std::vector<std::uint8_t>>(std::move(*decoded));
        call.upload_type = std::move(request.upload->type);
    }
    if (request.body) {
        call.body = json::dump(*request.body);
    } else if (call.upload) {
        // An upload without metadata still opens with a JSON object, so its first request has a
        // body and a content type.
        call.body = "{}";
    }
    return call;
}

std::string bearer(const SecretBytes& token) {
    std::string value;
    // 7 is the length of "Bearer "; with the whole length reserved, the appends do not reallocate.
    value.reserve(7 + token.size());
    value.append("Bearer ").append(token.view());
    return value;
}

bool is_success(std::uint16_t status) {
    return status >= 200 && status <= 299;
}

// The cached token, else a new one from the stored refresh token.
boost::asio::awaitable<std::expected<SecretBytes, std::string>> access_token(
    const GoogleHost& host, const boost::asio::any_io_executor& blocking, const std::string& pubkey) {
    if (auto cached = host.access_tokens().look_up(pubkey)) {
        co_return std::move(*cached);
    }
    // The client is needed just for a refresh, so this comes after the cache: a cached token is
    // used without it.
    if (!host.client()) {
        co_return std::unexpected(std::string(not_configured_text));
    }
    ZUVO_CO_ASSIGN_OR_RETURN(auto account, google_load_account(host, pubkey));
    if (!account) {
        co_return std::unexpected(std::string(no_account_text));
    }
    // Set below after an invalid_grant. Stopping here spares the credential store and Google a
    // refresh that was already refused.
    if (account->broken) {
        co_return std::unexpected(std::string(broken_account_text));
    }
    auto loading = dispatch::run_on_blocking_pool(
        blocking, [tokens = host.tokens(), pubkey] { return tokens->load_refresh_token(pubkey); });
    auto loaded = co_await std::move(loading);
    if (!loaded) {
        co_return std::unexpected(std::string(google_storage_text));
    }
    // Two layers of failure: the test above covers the job itself, this line passes on the store's
    // own error. A successful load can still be empty, which means that no token is stored.
    ZUVO_CO_ASSIGN_OR_RETURN(std::optional<SecretBytes> refresh, std::move(*loaded));
    if (!refresh) {
        co_return std::unexpected(std::string(no_account_text));
    }
    auto refreshing = google_refresh_access_token(host, *host.client(), *refresh);
    auto granted = co_await std::move(refreshing);
    // Done before the outcome is examined, so the success path and every failure path below leave
    // with the refresh token cleared.
    refresh->clear();
    if (!granted) {
        const auto& code = granted.error().code;
        // Without an error code there is no refusal to report, so the failure is told as Google
        // being out of reach and the account record stays as it is.
        if (!code) {
            co_return std::unexpected(std::string(unreachable_text));
        }
        if (*code == "invalid_grant") {
            // The mark is saved, so later calls stop at the check above. If saving fails, that
            // error is returned instead of the broken-account text.
            account->broken = true;
            ZUVO_CO_RETURN_IF_ERROR(google_save_account(host, pubkey, *account));
            co_return std::unexpected(std::string(broken_account_text));
        }
        co_return std::unexpected("Google refused the sign-in (" + *code + ").");
    }
    // Cache first, then move: the other order would cache a token that had already been moved
    // from.
    host.access_tokens().cache(pubkey, granted->access_token, granted->expires_in);
    co_return std::move(granted->access_token);
}

boost::asio::awaitable<std::expected<Answer, std::string>> send(const GoogleHost& host,
                                                                platform::net::HttpRequest request) {
    // Set here so that the first request and the PUT each get the same time limit.
    request.total_timeout = api_call_time_limit;
    auto opening = platform::net::open_streamed_answer(host.http(), std::move(request));
    auto answer = co_await std::move(opening);
    // A failure here means that no answer came. An HTTP error status is still an answer and goes
    // back to the caller, which needs to see a 401.
    if (!answer) {
        co_return std::unexpected(std::string(unreachable_text));
    }
    co_return std::move(*answer);
}

// The first request, and for an upload that Google has started, its PUT.
boost::asio::awaitable<std::expected<Answer, std::string>> send_call(const GoogleHost& host,
                                                                     const CheckedCall& call,
                                                                     const SecretBytes& token) {
    platform::net::HttpRequest first;
    first.method = call.method;
    first.url = call.address.href();
    first.headers.push_back({"Authorization", bearer(token)});
    if (call.upload) {
        first.headers.push_back({"X-Upload-Content-Type", call.upload_type});
    }
    if (call.body) {
        first.headers.push_back({"Content-Type", "application/json"});
        first.body = *call.body;
    }
    auto sending = send(host, std::move(first));
    ZUVO_CO_ASSIGN_OR_RETURN(auto answer, co_await std::move(sending));
    // Plain calls end here, and so does an upload whose start was refused; its answer, a 401
    // included, is judged by the caller like any other.
    if (!call.upload || !is_success(answer->head().status)) {
        co_return std::move(answer);
    }
    // A view into the answer's headers, so it must be used up before answer.reset() below.
    const std::optional<std::string_view> location =
        platform::net::first_header_value(answer->head().headers, "location");
    // Accepts tab and the printable ASCII range 32 to 126. Bytes above 127 fail whether char is
    // signed or not. An empty value passes this test and is left to the address check.
    const bool visible = location && std::ranges::all_of(*location, [](char byte) {
                             return byte == '\t' || (byte >= 32 && byte <= 126);
                         });
    if (!visible) {
        co_return std::unexpected(std::string("Google did not start the upload"));
    }
    // The PUT carries the bearer token too, so the address Google names must pass the same check
    // as the caller's own.
    ZUVO_CO_ASSIGN_OR_RETURN(auto session, google_api_url_check(*location));
    answer.reset();
    platform::net::HttpRequest put;
    put.method = "PUT";
    put.url = session.href();
    put.headers.push_back({"Authorization", bearer(token)});
    put.headers.push_back({"Content-Type", call.upload_type});
    // A new source starts at offset 0. A 401 on the PUT makes the caller repeat both requests, and
    // the second PUT again sends the bytes from the start.
    put.body_source = std::make_shared<SharedUploadSource>(call.upload);
    auto putting = send(host, std::move(put));
    co_return co_await std::move(putting);
}

std::expected<nlohmann::json, std::string> parse_answer(std::string_view body) {
    auto parsed = json::parse(body);
    if (!parsed) {
        return std::unexpected(std::string("Google's answer was not JSON"));
    }
    return std::move(*parsed);
}

// The file arrives as base64url text in the "data" member of a JSON object, so unlike save_stream
// this holds the whole answer in memory, up to largest_attachment_answer bytes.
boost::asio::awaitable<std::expected<records::GoogleRequestResult, std::string>> save_attachment(
    platform::net::StreamedHttpAnswer& answer, SavedAnswerFile& file) {
    auto reading = read_google_answer(answer, largest_attachment_answer);
    ZUVO_CO_ASSIGN_OR_RETURN(const auto body, co_await std::move(reading));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto record, parse_answer(body));
    // Views a string inside record, which must outlive it. It stays empty if the answer is no
    // object or has no "data" string.
    std::string_view data;
    if (record.is_object()) {
        if (const auto found = record.find("data"); found != record.end() && found->is_string()) {
            data = found->get_ref<const std::string&>();
        }
    }
    // The decoder is told to expect no padding, so any is removed first: "QQ==" becomes "QQ",
    // which decodes to the single byte "A".
    while (data.ends_with('=')) {
        data.remove_suffix(1);
    }
    auto decoded = text::base64_decode(data, text::Base64Alphabet::UrlSafe, text::Base64Padding::Unpadded);
    if (!decoded) {
        co_return std::unexpected(std::string("Google's attachment could not be read"));
    }
    ZUVO_CO_RETURN_IF_ERROR(
        file.write(std::span(reinterpret_cast<const char*>(decoded->data()), decoded->size())));
    co_return records::GoogleRequestResult{
        .body = nullptr, .path = file.path_text(), .size = static_cast<std::uint64_t>(decoded->size())};
}

// Written chunk by chunk as it arrives, never held whole.
boost::asio::awaitable<std::expected<records::GoogleRequestResult, std::string>> save_stream(
    platform::net::StreamedHttpAnswer& answer, SavedAnswerFile& file) {
    std::uint64_t size = 0;
    while (true) {
        auto pulling = answer.next_chunk();
        auto chunk = co_await std::move(pulling);
        if (!chunk) {
            co_return std::unexpected(std::string(unreachable_text));
        }
        // An empty optional marks the end of the body, unlike the error above; a body without
        // chunks gives a file of size 0.
        if (!*chunk) {
            co_return records::GoogleRequestResult{.body = nullptr, .path = file.path_text(), .size = size};
        }
        // Tested before writing, so the file does not grow past the limit. As size never exceeds
        // the limit, the subtraction cannot wrap: after 524,287,000 bytes 1,000 are left, and a
        // chunk of 1,001 is refused.
        if ((*chunk)->size() > largest_saved_stream - size) {
            co_return std::unexpected(std::string("Files over 500 MiB cannot be saved"));
        }
        ZUVO_CO_RETURN_IF_ERROR(file.write(**chunk));
        size += (*chunk)->size();
    }
}

boost::asio::awaitable<std::expected<records::GoogleRequestResult, std::string>> take_answer(
    platform::net::StreamedHttpAnswer& answer, const std::optional<records::GoogleSave>& save) {
    const std::uint16_t status = answer.head().status;
    if (!is_success(status)) {
        // The refusal is reported even if its body cannot be read or is too large; the summary
        // then gets the status and an empty text.
        auto reading = read_google_answer(answer, largest_refusal_read);
        const auto body = co_await std::move(reading);
        co_return std::unexpected("Google refused the request: " +
                                  google_error_summary(status, body ? std::string_view(*body) : ""));
    }
    if (!save) {
        auto reading = read_google_answer(answer, largest_json_answer);
        ZUVO_CO_ASSIGN_OR_RETURN(const auto body, co_await std::move(reading));
        // A success without a body is valid, as with status 204; it becomes JSON null, where
        // parsing it would fail.
        if (body.empty()) {
            co_return records::GoogleRequestResult{
                .body = nullptr, .path = std::nullopt, .size = std::nullopt};
        }
        ZUVO_CO_ASSIGN_OR_RETURN(auto value, parse_answer(body));
        co_return records::GoogleRequestResult{
            .body = std::move(value), .path = std::nullopt, .size = std::nullopt};
    }
    // Created after the status check, so a refused request leaves no file behind.
    ZUVO_CO_ASSIGN_OR_RETURN(auto file, SavedAnswerFile::create(save->name));
    if (save->attachment) {
        auto saving = save_attachment(answer, file);
        co_return co_await std::move(saving);
    }
    auto saving = save_stream(answer, file);
    co_return co_await std::move(saving);
}

}  // namespace

// The parameters are taken by value because a coroutine keeps them in its own frame; the helpers
// it awaits borrow references to them.
boost::asio::awaitable<std::expected<records::GoogleRequestResult, std::string>> google_api_request(
    std::shared_ptr<const GoogleHost> host, boost::asio::any_io_executor blocking, std::string pubkey,
    records::GoogleRequest request) {
    ZUVO_CO_ASSIGN_OR_RETURN(const CheckedCall call, check_call(std::move(request)));
    bool renewed = false;
    while (true) {
        auto getting = access_token(*host, blocking, pubkey);
        ZUVO_CO_ASSIGN_OR_RETURN(SecretBytes token, co_await std::move(getting));
        auto sending = send_call(*host, call, token);
        ZUVO_CO_ASSIGN_OR_RETURN(Answer answer, co_await std::move(sending));
        // A second 401 falls through to take_answer and is reported as a refusal, which bounds the
        // loop at two attempts.
        if (answer->head().status == 401 && !renewed) {
            // Google no longer takes the token in hand: drop it and get a new one, once.
            renewed = true;
            // Without this, access_token would find the same refused token in the cache.
            host->access_tokens().remove(pubkey);
            continue;
        }
        auto taking = take_answer(*answer, call.save);
        co_return co_await std::move(taking);
    }
}

}  // namespace zuvo::app::google
