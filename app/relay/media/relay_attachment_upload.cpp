/*
 * Sends a spooled file to the relay as one signed PUT and gives back the relay's answer or a
 * failure text. The inner coroutine checks the size, opens the file, gets the authorisation and
 * the HTTP client, and only then starts the transfer, which pulls the body piece by piece. The
 * outer one races that whole sequence against the cancel signal. A failure at an early step
 * therefore ends the upload before the PUT is made.
 */
#include "app/relay/media/relay_attachment_upload.hpp"

#include "app/records/fixed_failure_texts.hpp"
#include "app/relay/media/media_authorization.hpp"
#include "app/relay/media/upload_body_stream.hpp"
#include "app/relay/media/upload_cancel_signal.hpp"
#include "app/relay/media/upload_spools.hpp"
#include "app/relay/media/upload_texts.hpp"
#include "core/media/mime_type.hpp"
#include "platform/cancellation.hpp"
#include "platform/net/http_transfer.hpp"
#include "platform/no_follow.hpp"

namespace zuvo::app::relay::media {
namespace {

constexpr std::string_view fallback_content_type = "application/octet-stream";

// The spool file as the HTTP client pulls it.
class SpoolBodySource final : public platform::net::HttpBodySource {
public:
    SpoolBodySource(UploadSpoolReader reader, std::uint64_t length)
        : m_reader(std::move(reader)), m_length(length) {}

    std::uint64_t length() const override { return m_length; }
    // An empty vector stands for the end of the body; this source itself gives no error text.
    std::expected<std::vector<std::byte>, std::string> pull() override {
        auto piece = m_reader.pull();
        if (!piece) {
            return std::vector<std::byte>();
        }
        return std::move(*piece);
    }

private:
    UploadSpoolReader m_reader;
    std::uint64_t m_length;
};

platform::Task<std::expected<RelayResponse, std::string>> send_attachment(
    std::shared_ptr<RelayEventSigner> identity, RelayHttpClient& client, RelayAttachment attachment,
    std::optional<platform::shell::EventChannel> progress) {
    // An empty file is refused like one that is too large; a size of exactly `largest_upload`
    // passes.
    if (attachment.size == 0 || attachment.size > largest_upload) {
        co_return std::unexpected(std::string(upload_limit_text));
    }
    // A missing or malformed type does not fail the upload: the general binary type is sent in its
    // place, so an invalid value does not reach the header.
    const std::string content_type =
        attachment.content_type && zuvo::media::is_valid_mime_type(*attachment.content_type)
            ? *attachment.content_type
            : std::string(fallback_content_type);
    // Opened without following a symbolic link, and before signing, so a file that cannot be
    // opened costs no authorisation. The body is later read through this handle, not by opening
    // the path again.
    auto file = platform::open_no_follow(attachment.file, platform::OpenPurpose::ReadFile);
    if (!file) {
        co_return std::unexpected(std::string(records::spool_storage_unavailable_text));
    }
    // The hash signed in the "x" tag is the one sent as X-SHA-256 below, which ties the
    // authorisation to this content.
    auto authorizing =
        fetch_media_authorization(std::move(identity), attachment.upload_url, "upload",
                                  std::string(upload_authorization_content), {{"x", attachment.sha256}});
    auto authorization = co_await std::move(authorizing);
    if (!authorization) {
        co_return std::unexpected(std::move(authorization.error()));
    }
    auto http_client = client.client();
    if (!http_client) {
        co_return std::unexpected(std::move(http_client.error()));
    }
    platform::net::HttpRequest request;
    request.method = "PUT";
    request.url = attachment.upload_url.href();
    request.headers = {{"Authorization", std::move(*authorization)},
                       {"Content-Type", content_type},
                       {"X-SHA-256", attachment.sha256}};
    // The reader and the announced length get the same size, measured beforehand. The progress
    // channel goes to the reader, so progress is tied to reading the file and not to the relay's
    // answer.
    request.body_source = std::make_shared<SpoolBodySource>(
        read_upload_spool(std::move(*file), attachment.size, std::move(progress)), attachment.size);
    request.total_timeout = relay_upload_time_limit;
    // Shared because the transfer fills it while this coroutine keeps it to build the answer
    // afterwards.
    auto reader = std::make_shared<ResponseBodyReader>(relay_upload_answer_cap, relay_body_read_texts());
    auto sending = platform::net::run_transfer(std::move(*http_client), std::move(request), reader);
    const platform::net::HttpTransferResult result = co_await std::move(sending);
    auto answer = reader->finish(result, upload_did_not_finish_text);
    if (!answer) {
        co_return std::unexpected(std::move(answer.error()));
    }
    // The status is not examined: a refusal by the relay is still a response here, while the error
    // text is kept for exchanges that failed.
    co_return relay_response_from(std::move(*answer));
}

}  // namespace

platform::Task<std::expected<RelayResponse, std::string>> send_relay_attachment(
    std::shared_ptr<RelayEventSigner> identity, RelayHttpClient& client, RelayAttachment attachment,
    std::optional<platform::shell::EventChannel> progress, platform::CancelReceiver cancel) {
    const platform::CancelSignal signal = co_await cancel_signal_of(std::move(cancel));
    // Only the race's end matters here: no deadline beyond the request's own limit.
    platform::SteadyClock clock;
    // `client` is held by reference inside the task, so the caller keeps it alive until the race
    // is over.
    auto sending = platform::run_until(
        send_attachment(std::move(identity), client, std::move(attachment), std::move(progress)), signal,
        clock, platform::Clock::time_point::max());
    auto sent = co_await std::move(sending);
    // Two layers come back: no outer value means that the signal ended the race, while the inner
    // result carries the upload's own answer or failure text unchanged.
    if (!sent) {
        co_return std::unexpected(std::string(upload_cancelled_text));
    }
    co_return std::move(*sent);
}

}  // namespace zuvo::app::relay::media
