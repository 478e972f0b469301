/*
 * Downloads one media file for an agent and gives it its final name only after its digest has been
 * verified. The URL is checked and a signed authorization made before the request goes out, and
 * the answer's head is judged before anything is created on disk. The body then passes chunk by
 * chunk through a size cap, a hash and a temporary file, with small images also copied in memory.
 * TemporaryMediaFile ties cleanup to scope, so each early return after its creation drops the
 * partial file.
 */
#include "app/app_agents/agent_media_fetch.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "agent-controller/app_agent/agent_authorizations.hpp"
#include "agent-controller/app_agent/relay_urls.hpp"
#include "app/app_agents/agent_http_client.hpp"
#include "app/app_agents/agent_media_type.hpp"
#include "app/app_agents/agent_relay_answers.hpp"
#include "app/app_agents/agent_relay_transport.hpp"
#include "app/records/app_agent_answers.hpp"
#include "core/crypto/event_signing.hpp"
#include "core/crypto/sha256_stream.hpp"
#include "core/expected_macros.hpp"
#include "core/failure.hpp"
#include "core/json/writer.hpp"
#include "core/text/ascii_case.hpp"
#include "core/text/base64.hpp"
#include "core/text/hex.hpp"
#include "core/text/utf8.hpp"
#include "platform/net/streamed_http_answer.hpp"
#include "platform/private_files.hpp"
#include "platform/user_temporary_folder.hpp"

namespace zuvo::app::app_agents {
namespace {

namespace controller = agent_controller::app_agent;

constexpr std::string_view media_folder_name = "zuvo-agent-media";
constexpr std::string_view temporary_media_prefix = ".tmp";
constexpr std::size_t temporary_media_random_characters = 12;
// 500 MiB, as 500 times 1,048,576 bytes; a body of exactly this size is still accepted.
constexpr std::uint64_t largest_agent_media = 524'288'000;
// In base64 this many bytes become 5,242,880 characters, exactly 5 MiB. Larger images are still
// saved, but answered by path alone.
constexpr std::uint64_t largest_inline_image = 3'932'160;
constexpr std::size_t media_refusal_read_limit = 65'536;

constexpr std::string_view media_authorization_failed_text = "Could not authorize media";
constexpr std::string_view media_request_failed_text = "Agent media request failed";
constexpr std::string_view media_refused_prefix = "The zuvo refused the media: ";
constexpr std::string_view media_storage_unavailable_text = "Media storage unavailable";
constexpr std::string_view media_too_large_text = "Media over 500 MiB cannot be saved";
constexpr std::string_view media_not_saved_text = "Media could not be saved";

// The file a fetch is written to until it is known to be the media asked for; removed unless it
// was moved onto its final name.
class TemporaryMediaFile {
public:
    explicit TemporaryMediaFile(platform::CreatedFile created) : m_created(std::move(created)) {}
    // Not copyable, because each copy would remove the same path when it is destroyed.
    TemporaryMediaFile(const TemporaryMediaFile&) = delete;
    TemporaryMediaFile& operator=(const TemporaryMediaFile&) = delete;
    ~TemporaryMediaFile() {
        if (!m_moved) {
            // The error_code overload keeps a failed removal from throwing out of the destructor.
            std::error_code ignored;
            std::filesystem::remove(m_created.path, ignored);
        }
    }

    std::expected<void, std::error_code> write(std::string_view bytes) {
        return platform::write_all(m_created.file,
                                   std::as_bytes(std::span<const char>(bytes.data(), bytes.size())));
    }

    // Replaces whatever stands at `target`, a name in the same folder.
    std::expected<void, std::error_code> move_onto(const std::filesystem::path& target) {
        // Gives up the descriptor before the rename, so write must not be called after this, even
        // when the move fails.
        m_created.file = platform::FileDescriptor();
        std::error_code error;
        // Staying in one folder keeps the rename within one file system, where it replaces the
        // target in one step instead of needing a copy.
        std::filesystem::rename(m_created.path, target, error);
        if (error) {
            return std::unexpected(error);
        }
        // Set only after the rename succeeded; after a failed one the destructor still removes the
        // temporary file.
        m_moved = true;
        return {};
    }

private:
    platform::CreatedFile m_created;
    bool m_moved = false;
};

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole text is returned; a URL
// ending in a slash gives an empty segment. The view points into the caller's URL, which must
// outlive it.
std::string_view last_path_segment(std::string_view url) {
    return url.substr(url.rfind('/') + 1);
}

// "Nostr " and the event's JSON in URL-safe base64 without padding, as media requests carry it.
std::expected<std::string, std::string> media_authorization_header(const crypto::SignedEvent& event) {
    std::string event_text;
    // An exception while the event is turned into text becomes a plain failure, as callers expect
    // an answer and not a throw.
    try {
        event_text = json::dump(crypto::signed_event_json(event));
    } catch (const std::exception&) {
        return failure(media_authorization_failed_text);
    }
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(event_text.data()),
                                              event_text.size());
    return "Nostr " +
           text::base64_encode(bytes, text::Base64Alphabet::UrlSafe, text::Base64Padding::Unpadded);
}

// The body saved under a temporary name: streamed through the hash and the size cap, with an
// in-memory copy while it may still be handed back inline.
struct ReceivedMedia {
    std::uint64_t size = 0;
    std::string digest;
    // Complete only when the final size is within largest_inline_image; otherwise it holds just
    // the chunks before the limit was crossed.
    std::string inline_copy;
};

// Answer and file are borrowed and must outlive the await. On failure the file is left partly
// written, for its owner to remove.
boost::asio::awaitable<std::expected<ReceivedMedia, std::string>> receive_media(
    platform::net::StreamedHttpAnswer& answer, TemporaryMediaFile& file, bool keeps_inline_copy) {
    ReceivedMedia received;
    crypto::Sha256Stream hash;
    for (;;) {
        auto chunk = co_await answer.next_chunk();
        if (!chunk) {
            co_return failure(media_request_failed_text);
        }
        // The outer result tells of a broken transfer, the inner empty value of the body's regular
        // end; only the latter may lead to a digest.
        if (!*chunk) {
            break;
        }
        const std::string& bytes = **chunk;
        received.size += bytes.size();
        // Checked before hashing and writing, so the chunk that crosses the cap never reaches the
        // disk.
        if (received.size > largest_agent_media) {
            co_return failure(media_too_large_text);
        }
        hash.update(std::as_bytes(std::span<const char>(bytes.data(), bytes.size())));
        if (!file.write(bytes)) {
            co_return failure(media_not_saved_text);
        }
        // The size only grows, so copying stops for good once over the limit. With chunks of
        // 2,000,000 bytes the first is copied, while the second brings the total to 4,000,000 and
        // is left out.
        if (keeps_inline_copy && received.size <= largest_inline_image) {
            received.inline_copy += bytes;
        }
    }
    received.digest = text::hex_encode(hash.finish());
    co_return received;
}

}  // namespace

// The URL is taken by value and lives in the coroutine frame; client, membership and key are
// references the caller must keep alive until the result is there.
boost::asio::awaitable<std::expected<records::AgentMedia, std::string>> fetch_agent_media(
    AgentHttpClient& client, const agent_controller::records::AppAgent& membership,
    const agent_controller::secret::AgentKey& key, std::string url) {
    ZUVO_CO_ASSIGN_OR_RETURN(const auto accepted, controller::check_agent_media_url(membership, url));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto event,
                             controller::agent_media_request(membership, key, client.sources().clock));
    ZUVO_CO_ASSIGN_OR_RETURN(auto authorization, media_authorization_header(event));
    ZUVO_CO_ASSIGN_OR_RETURN(auto http, client.client());

    platform::net::HttpRequest request;
    request.method = "GET";
    // The checked URL, not the raw argument, serves the request, the digest check and the file
    // name, so all three concern the same address.
    request.url = accepted;
    request.headers = {{"Authorization", std::move(authorization)}, {"x-auth-tag", membership.auth}};
    request.total_timeout = client.limits().media;
    auto sending = platform::net::open_streamed_answer(std::move(http), std::move(request));
    auto opened = co_await std::move(sending);
    if (!opened) {
        co_return failure(media_request_failed_text);
    }
    platform::net::StreamedHttpAnswer& answer = **opened;
    const std::uint16_t status = answer.head().status;
    // Any status outside 200 to 299 that arrives here counts as a refusal. Its body is read only
    // up to 64 KiB, and if that fails the message is made from the status with an empty body.
    if (status < 200 || status > 299) {
        auto reading = read_agent_response(answer, media_refusal_read_limit);
        const auto body = co_await std::move(reading);
        co_return std::unexpected(
            std::string(media_refused_prefix) +
            relay_error_text(status, body ? std::string_view(*body) : std::string_view()));
    }
    const std::string type =
        agent_media_answer_type(platform::net::first_header_value(answer.head().headers, "Content-Type"));
    // A missing or malformed Content-Type has become the fallback type by now, which is not an
    // inline image, so such a file is answered without data.
    const bool image = is_inline_image_type(type);

    const auto folder = platform::open_user_temporary_folder(media_folder_name);
    if (!folder) {
        co_return failure(media_storage_unavailable_text);
    }
    auto created = platform::create_private_file_with_random_name(*folder, temporary_media_prefix,
                                                                  temporary_media_random_characters);
    if (!created) {
        co_return failure(media_storage_unavailable_text);
    }
    // From here on this object owns the file on disk, so the failed receive, digest check or move
    // below needs no cleanup of its own.
    TemporaryMediaFile file(std::move(*created));
    auto receiving = receive_media(answer, file, image);
    ZUVO_CO_ASSIGN_OR_RETURN(auto received, co_await std::move(receiving));
    // Must stay before move_onto: otherwise a body with the wrong digest could replace a good file
    // of the same name.
    ZUVO_CO_RETURN_IF_ERROR(controller::verify_agent_media(membership, accepted, received.digest));

    const auto target = *folder / agent_media_file_name(last_path_segment(accepted), type);
    if (!file.move_onto(target)) {
        co_return failure(media_not_saved_text);
    }
    // Bytes of the path that are not UTF-8 are replaced in the answer only; the file's name on
    // disk is unchanged.
    records::AgentMedia media{.path = text::replace_invalid_utf8(target.string()),
                              .type = type,
                              .size = received.size,
                              .data = std::nullopt};
    // The same limit as in receive_media, which is what guarantees that the copy encoded here is
    // the whole file and not just its start.
    if (image && received.size <= largest_inline_image) {
        const auto& copy = received.inline_copy;
        media.data = text::base64_encode(
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(copy.data()), copy.size()));
    }
    co_return media;
}

}  // namespace zuvo::app::app_agents
