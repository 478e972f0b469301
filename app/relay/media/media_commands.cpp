/*
 * Commands that take an upload from the page, pass it to the relay and tell the page where media
 * is streamed. An upload is begun with an id and size, filled by pieces that carry their offset,
 * then sent under the same id; a cancel or a failed piece ends it. The commands meet in two shared
 * states, the spools and the upload registry, which are looked up by name on each call. Beginning
 * an intake and writing pieces run on the blocking pool, so the coroutines wait without holding
 * their thread.
 */
#include "app/relay/media/media_commands.hpp"

#include <cstdint>
#include <vector>

#include "app/dispatch/blocking_work.hpp"
#include "app/identity/identity_host.hpp"
#include "app/records/relay_results.hpp"
#include "app/relay/client/identity_relay_signer.hpp"
#include "app/relay/media/media_stream_server.hpp"
#include "app/relay/media/relay_upload.hpp"
#include "app/relay/media/upload_registry.hpp"
#include "app/relay/media/upload_spools.hpp"
#include "app/relay/media/upload_texts.hpp"
#include "core/expected_macros.hpp"
#include "core/json/written_json.hpp"
#include "core/text/decimal_text.hpp"
#include "core/text/transfer_id.hpp"

namespace zuvo::app::relay::media {

namespace {

// A piece's body is raw bytes, so its id and offset travel in headers instead of arguments.
constexpr std::string_view upload_id_header = "x-zuvo-upload-id";
constexpr std::string_view upload_offset_header = "x-zuvo-upload-offset";

// Shared handles, so work moved to the blocking pool keeps both states alive by itself.
struct UploadStates {
    std::shared_ptr<Spools> spools;
    std::shared_ptr<Uploads> uploads;
};

std::expected<UploadStates, std::string> upload_states(const dispatch::CommandInvocation& invocation) {
    ZUVO_ASSIGN_OR_RETURN(auto spools, invocation.state<Spools>("spools"));
    ZUVO_ASSIGN_OR_RETURN(auto uploads, invocation.state<Uploads>("uploads"));
    return UploadStates{std::move(spools), std::move(uploads)};
}

struct ChunkPiece {
    std::uint64_t offset = 0;
    std::vector<std::byte> bytes;
};

// The offset header and the body of a piece, or why the piece fails.
std::expected<ChunkPiece, std::string> read_chunk_piece(dispatch::CommandInvocation& invocation) {
    const auto offset_text = invocation.header(upload_offset_header);
    // A missing offset and an unreadable one end alike, as an invalid piece.
    const auto offset = offset_text ? text::parse_plain_decimal(*offset_text) : std::nullopt;
    if (!offset) {
        return std::unexpected(std::string(invalid_upload_chunk_text));
    }
    auto body = invocation.take_raw_body();
    if (!body) {
        return std::unexpected(std::string(upload_body_not_raw_text));
    }
    // An empty piece is refused too; a body of exactly largest_upload_chunk bytes still passes.
    if (body->bytes.empty() || body->bytes.size() > largest_upload_chunk) {
        return std::unexpected(std::string(invalid_upload_chunk_text));
    }
    return ChunkPiece{*offset, std::move(body->bytes)};
}

// Unfolds two layers of failure: the outer one means the work did not run to its end and gets a
// fixed text, the inner one is the work's own error and passes unchanged. Success is a JSON null.
dispatch::CommandResult answer_of(const std::expected<std::expected<void, std::string>, std::string>& ran) {
    if (!ran) {
        return std::unexpected(std::string(upload_receiving_failed_text));
    }
    if (!*ran) {
        return std::unexpected(ran->error());
    }
    return nullptr;
}

}  // namespace

boost::asio::awaitable<dispatch::CommandResult> relay_upload_begin(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto states, upload_states(invocation));
    ZUVO_CO_ASSIGN_OR_RETURN(auto id, invocation.argument<std::string>("id"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto size, invocation.argument<std::uint64_t>("size"));
    auto begin = [states = std::move(states), id = std::move(id), size] {
        return states.spools->begin_upload_intake(*states.uploads, id, size);
    };
    const auto ran = co_await dispatch::run_on_blocking_pool(invocation.runtime().blocking, std::move(begin));
    co_return answer_of(ran);
}

boost::asio::awaitable<dispatch::CommandResult> relay_upload_chunk(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto states, upload_states(invocation));
    const auto id = invocation.header(upload_id_header);
    // Checked before anything else is done with the id; a refusal here cancels nothing, since
    // there is no valid id to cancel by.
    if (!id || !text::is_transfer_id(*id)) {
        co_return std::unexpected(std::string(invalid_upload_id_text));
    }
    // The piece is read while the closure is made, before the move to the pool, because it needs
    // the invocation. A failed read is carried along rather than returned at once, so that it also
    // reaches the cancel below. The id is copied into a string the closure owns.
    auto write = [states = std::move(states), id = std::string(*id),
                  piece = read_chunk_piece(invocation)]() -> std::expected<void, std::string> {
        auto written = piece ? states.spools->write_upload_chunk(id, piece->offset, piece->bytes)
                             : std::expected<void, std::string>(std::unexpected(piece.error()));
        // One bad piece ends the whole upload: a gap in the file could not be sent, so the page
        // has to begin again.
        if (!written) {
            states.spools->cancel_upload(*states.uploads, id);
        }
        return written;
    };
    const auto ran = co_await dispatch::run_on_blocking_pool(invocation.runtime().blocking, std::move(write));
    co_return answer_of(ran);
}

boost::asio::awaitable<dispatch::CommandResult> relay_upload(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto host, invocation.state<identity::IdentityHost>("host"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto states, upload_states(invocation));
    const auto id = invocation.header(upload_id_header);
    if (!id || !text::is_transfer_id(*id)) {
        co_return std::unexpected(std::string(invalid_upload_id_text));
    }
    const std::string upload_id(*id);
    auto identity = std::make_shared<IdentityRelaySigner>(*host, invocation.runtime().blocking);
    // The clock, like upload_id, lives in this coroutine's frame and so lasts until the upload has
    // been awaited.
    platform::SteadyClock clock;
    auto uploading = upload_to_relay(invocation, std::move(identity), *states.spools, upload_id, clock);
    const auto uploaded = co_await std::move(uploading);
    // Done before the result is looked at, so a failed upload gives up its intake and registry
    // entry just as a finished one does.
    states.spools->discard_upload_intake(upload_id);
    states.uploads->finish(upload_id);
    if (!uploaded) {
        co_return std::unexpected(uploaded.error());
    }
    co_return json::WrittenJson(records::encode_relay_http_result(*uploaded));
}

dispatch::CommandResult relay_upload_cancel(dispatch::CommandInvocation& invocation) {
    ZUVO_ASSIGN_OR_RETURN(auto states, upload_states(invocation));
    ZUVO_ASSIGN_OR_RETURN(auto id, invocation.argument<std::string>("id"));
    if (!text::is_transfer_id(id)) {
        return std::unexpected(std::string(invalid_upload_id_text));
    }
    // The cancel itself runs here, on the calling thread; what it returns is handed to the
    // blocking pool to be dropped, and the command answers without waiting for that.
    dispatch::drop_on_blocking_pool(invocation.runtime().blocking,
                                    states.spools->cancel_upload(*states.uploads, id));
    return nullptr;
}

dispatch::CommandResult media_stream_base(dispatch::CommandInvocation& invocation) {
    const auto server = invocation.state<MediaStreamServer>("server");
    // A missing server is not an error to the page: it gets null in place of a base URL.
    if (!server) {
        return nullptr;
    }
    return (*server)->base_url();
}

}  // namespace zuvo::app::relay::media
