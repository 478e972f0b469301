/*
 * Writes files into the Downloads folder for two commands: one takes the bytes from the request
 * body, the other fetches them from the relay. Both settle the file name and the folder first,
 * then give the blocking pool a closure that owns everything the save needs. Only fetched media
 * hands the saver an origin. Each check returns at once on failure, so the later steps can
 * dereference what the earlier ones produced.
 */
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app/dispatch/blocking_work.hpp"
#include "app/huddle_window/huddle_window.hpp"
#include "app/identity/identity_host.hpp"
#include "app/relay/client/identity_relay_signer.hpp"
#include "app/relay/client/relay_client_of.hpp"
#include "app/relay/media/download_saving.hpp"
#include "app/relay/media/local_media_url.hpp"
#include "app/relay/media/media_commands.hpp"
#include "app/relay/media/relay_media_fetch.hpp"
#include "core/expected_macros.hpp"
#include "core/text/download_file_name.hpp"
#include "core/text/utf8.hpp"
#include "core/url/percent_encoding.hpp"
#include "platform/known_folders.hpp"

namespace zuvo::app::relay::media {
namespace {

constexpr std::string_view file_name_header = "x-zuvo-file-name";
// 10 MiB; a body of exactly this size is still accepted.
constexpr std::size_t largest_file_download = 10'485'760;

constexpr std::string_view invalid_file_name_text = "Invalid file name";
constexpr std::string_view file_body_not_raw_text = "File body must be raw bytes";
constexpr std::string_view invalid_file_text = "Invalid file";
constexpr std::string_view downloads_unavailable_text = "Downloads unavailable";
constexpr std::string_view download_interrupted_text = "Download interrupted";
constexpr std::string_view attachment_not_in_window_text =
    "This attachment is no longer available in this window";
constexpr std::string_view invalid_media_url_text = "Invalid media URL";
constexpr std::string_view media_download_failed_text = "Media download failed";
constexpr std::string_view media_download_interrupted_text = "Media download interrupted";

// The decoded name of an agent's report, or nothing when the header does not carry one.
std::optional<std::string> agent_report_name(std::optional<std::string_view> header) {
    if (!header) {
        return std::nullopt;
    }
    // Decoding comes before the checks, so that an escape such as "%2F" is judged as the "/" it
    // turns into.
    std::string name = url::percent_decode(*header);
    if (!text::is_valid_utf8(name) || !text::is_usable_file_name(name)) {
        return std::nullopt;
    }
    // Case counts and the whole ending must match: "run.agent.json" passes, "run.json" and
    // "run.AGENT.JSON" do not.
    if (!name.ends_with(".agent.png") && !name.ends_with(".agent.json")) {
        return std::nullopt;
    }
    return name;
}

std::expected<std::filesystem::path, std::string> downloads_folder() {
    auto folder = platform::known_folder(platform::KnownFolder::Downloads);
    if (!folder) {
        return std::unexpected(std::string(downloads_unavailable_text));
    }
    return std::move(*folder);
}

// The main window may save any attachment; the huddle window only one its current view offers,
// and a missing huddle window state allows nothing; any other window none.
std::expected<void, std::string> check_download_window(const dispatch::CommandInvocation& invocation,
                                                       std::string_view source, std::string_view name) {
    // A call without a window matches neither label and falls through to the refusal at the end.
    const auto window = invocation.calling_window();
    if (window && window->label == platform::shell::main_window_label) {
        return {};
    }
    if (window && window->label == platform::shell::huddle_window_label) {
        // The lookup can fail and the pointer it yields can be null, so both are tested before the
        // view is asked about this source and name.
        const auto host = invocation.state<huddle_window::HuddleWindow>("window");
        if (host && *host && huddle_window::huddle_window_has_attachment(**host, source, name)) {
            return {};
        }
    }
    return std::unexpected(std::string(attachment_not_in_window_text));
}

}  // namespace

// Checks the name, then the kind of body, then its size, and only then looks up the folder, so a
// refused request touches no disk. The answer is the path that the saver returned, not one built
// here from the requested name.
boost::asio::awaitable<dispatch::CommandResult> file_download(dispatch::CommandInvocation invocation) {
    auto name = agent_report_name(invocation.header(file_name_header));
    if (!name) {
        co_return std::unexpected(std::string(invalid_file_name_text));
    }
    auto body = invocation.take_raw_body();
    if (!body) {
        co_return std::unexpected(std::string(file_body_not_raw_text));
    }
    if (body->bytes.empty() || body->bytes.size() > largest_file_download) {
        co_return std::unexpected(std::string(invalid_file_text));
    }
    ZUVO_CO_ASSIGN_OR_RETURN(auto folder, downloads_folder());
    // Folder, name and bytes are moved in, as the save runs on a pool thread while this coroutine
    // is suspended.
    auto save = [folder = std::move(folder), name = std::move(*name), bytes = std::move(body->bytes)] {
        return save_download_file(folder, name, bytes, std::nullopt);
    };
    auto saving = dispatch::run_on_blocking_pool(invocation.runtime().blocking, std::move(save));
    const auto saved = co_await std::move(saving);
    // An outer failure means the pool work gave no result; an inner one is the saver's own error,
    // whose text is passed on.
    if (!saved) {
        co_return std::unexpected(std::string(download_interrupted_text));
    }
    if (!*saved) {
        co_return std::unexpected(saved->error());
    }
    // A path's narrow string need not be UTF-8, so invalid bytes are replaced before it becomes
    // the answer.
    co_return text::replace_invalid_utf8((*saved)->string());
}

boost::asio::awaitable<dispatch::CommandResult> media_download(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto host, invocation.state<identity::IdentityHost>("host"));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto source, invocation.argument<std::string>("source"));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto suggested, invocation.argument<std::string>("name"));
    // The window is judged on the raw arguments before the URL is parsed, so a window without the
    // right to save gets the same refusal for a valid and an invalid URL.
    ZUVO_CO_RETURN_IF_ERROR(check_download_window(invocation, source, suggested));
    auto media = parse_local_media_url(source);
    if (!media) {
        co_return std::unexpected(std::string(invalid_media_url_text));
    }
    std::string name = media_download_file_name(suggested, *media);
    // Looked up before the fetch, so that a missing folder costs no request to the relay.
    ZUVO_CO_ASSIGN_OR_RETURN(auto folder, downloads_folder());
    const std::shared_ptr<RelayHttpClient> client = relay_client_of(invocation);
    const MediaAccess access{std::make_shared<IdentityRelaySigner>(*host, invocation.runtime().blocking),
                             client.get()};
    // The address is copied out here because the next statement moves the parsed URL into the
    // fetch; the file name above had to be derived before that too.
    std::string origin = media->href();
    auto fetching = fetch_relay_media_answer(access, std::move(*media), std::nullopt);
    auto answer = co_await std::move(fetching);
    if (!answer) {
        co_return std::unexpected(std::string(media_download_failed_text));
    }
    auto save = [folder = std::move(folder), name = std::move(name), origin = std::move(origin),
                 body = std::move(answer->body)] {
        return save_download_file(folder, name, std::as_bytes(std::span(body.data(), body.size())), origin);
    };
    auto saving = dispatch::run_on_blocking_pool(invocation.runtime().blocking, std::move(save));
    const auto saved = co_await std::move(saving);
    if (!saved) {
        co_return std::unexpected(std::string(media_download_interrupted_text));
    }
    if (!*saved) {
        co_return std::unexpected(saved->error());
    }
    co_return nullptr;
}

}  // namespace zuvo::app::relay::media
