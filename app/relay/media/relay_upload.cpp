/*
 * Carries one finished spool to the relay and reports how that went. The request headers give the
 * progress channel, the community origin, the content type and the optional preparation, and the
 * channel and origin are checked before the spool is taken, so a bad one leaves it untouched. The
 * spool then stays held while its file, or the prepared file made from it, is hashed where needed
 * and sent. Failures end as error texts, except a failed preparation, which becomes a response
 * with a status and a code.
 */
#include "app/relay/media/relay_upload.hpp"

#include "app/dispatch/blocking_work.hpp"
#include "app/relay/client/relay_origin.hpp"
#include "app/relay/client/relay_request_route.hpp"
#include "app/relay/media/relay_attachment_upload.hpp"
#include "app/relay/media/upload_spools.hpp"
#include "app/relay/media/upload_texts.hpp"
#include "core/json/writer.hpp"

namespace zuvo::app::relay::media {
namespace {

constexpr std::string_view progress_header = "x-zuvo-upload-progress";
constexpr std::string_view community_header = "x-zuvo-community";
constexpr std::string_view content_type_header = "x-zuvo-content-type";
constexpr std::string_view preparation_header = "x-zuvo-preparation";

std::optional<std::string> header_text(const dispatch::CommandInvocation& invocation, std::string_view name) {
    const auto value = invocation.header(name);
    return value ? std::optional<std::string>(*value) : std::nullopt;
}

}  // namespace

// Cancelled shares the "io" answer only to complete the switch: upload_to_relay turns a cancelled
// preparation into the cancellation text before it would get here.
RelayResponse preparation_failure_response(PreparationError error) {
    const auto answer = [](std::uint16_t status, std::string_view code) {
        return RelayResponse{status, {}, json::dump(nlohmann::json{{"code", code}})};
    };
    switch (error) {
        case PreparationError::Size:
            return answer(413, "size");
        case PreparationError::Capacity:
            return answer(429, "capacity");
        case PreparationError::Ffmpeg:
            return answer(503, "ffmpeg");
        case PreparationError::Image:
            return answer(400, "image");
        case PreparationError::Video:
            return answer(400, "video");
        case PreparationError::Io:
        case PreparationError::Cancelled:
            break;
    }
    return answer(400, "io");
}

platform::Task<std::expected<RelayResponse, std::string>> upload_to_relay(
    const dispatch::CommandInvocation& invocation, std::shared_ptr<RelayEventSigner> identity, Spools& spools,
    std::string id, platform::Clock& clock) {
    std::optional<platform::shell::EventChannel> progress;
    // An absent header just means that no progress is reported; a header that is present but names
    // no usable channel ends the upload.
    if (invocation.header(progress_header)) {
        progress = invocation.header_channel(progress_header);
        if (!progress) {
            co_return std::unexpected(std::string(invalid_upload_progress_channel_text));
        }
    }
    auto origin = parse_relay_origin(invocation.header(community_header).value_or(""));
    if (!origin) {
        co_return std::unexpected(std::move(origin.error()));
    }
    auto upload_url = origin->join("/upload");
    if (!upload_url) {
        co_return std::unexpected(std::string(invalid_relay_path_error));
    }
    // Taken on the blocking pool, where an incomplete intake's folder is removed, and dropped there
    // too, whichever way the upload ends.
    auto taking = dispatch::run_on_blocking_pool(invocation.runtime().blocking,
                                                 [&spools, id] { return spools.take_completed_spool(id); });
    auto taken = co_await std::move(taking);
    // There are two layers of failure: the outer one means the work on the pool gave no result,
    // the inner one is the refusal from the take itself.
    if (!taken) {
        co_return std::unexpected(std::move(taken.error()));
    }
    if (!*taken) {
        co_return std::unexpected(std::move(taken->error()));
    }
    // Held until the coroutine ends, because the file to send lies in this folder and the cancel
    // signal is used up to the last step.
    dispatch::DroppedOnBlockingPool<CompletedSpool> spool(invocation.runtime().blocking, std::move(**taken));
    const std::optional<std::string> content_type = header_text(invocation, content_type_header);
    const std::optional<std::string> preparation = header_text(invocation, preparation_header);
    // A cancellation may have fired before the spool was taken, so it is looked at once before any
    // preparation or sending starts.
    if (spool->cancel.has_fired()) {
        co_return std::unexpected(std::string(upload_cancelled_text));
    }
    RelayAttachment attachment{std::move(*upload_url), spool->folder.path() / spool_source_name, spool->size,
                               spool->sha256, content_type};
    if (preparation) {
        auto preparing = prepare_media(attachment.file, spool->folder.path(), spool->size, *preparation,
                                       spool->cancel, clock);
        auto prepared = co_await std::move(preparing);
        if (!prepared) {
            // Cancellation leaves as an error text, the other failures as a response in the
            // success branch, so a caller has to look at the status too.
            if (prepared.error() == PreparationError::Cancelled) {
                co_return std::unexpected(std::string(upload_cancelled_text));
            }
            co_return preparation_failure_response(prepared.error());
        }
        // The size and digest in the spool describe the file as it came in. Preparation gives
        // another file, so both are worked out anew, on the blocking pool because that reads the
        // file.
        auto hashing = dispatch::run_on_blocking_pool(
            invocation.runtime().blocking, [path = prepared->path] { return hash_spool_file(path); });
        auto hashed = co_await std::move(hashing);
        if (!hashed) {
            co_return std::unexpected(std::string(upload_hashing_failed_text));
        }
        if (!*hashed) {
            co_return std::unexpected(std::move(hashed->error()));
        }
        // These four change together: keeping the old digest or size beside the new path would
        // describe a different file. The content type from the preparation also replaces the one
        // from the header.
        attachment.file = prepared->path;
        attachment.size = (*hashed)->size;
        attachment.sha256 = (*hashed)->sha256;
        attachment.content_type = prepared->content_type;
    }
    auto sending = send_relay_attachment(std::move(identity), relay_http_client(), std::move(attachment),
                                         std::move(progress), spool->cancel);
    // Awaited here so that the spool outlives the sending.
    co_return co_await std::move(sending);
}

}  // namespace zuvo::app::relay::media
