/*
 * Turns two page commands into calls on a community's media endpoints, one fetching a file and one
 * uploading a file. Both read their arguments first, then have find_and_load_app_agent find the
 * membership and its key for a pubkey and relay, and only then talk to the network under that key.
 * Each step ends the command with its own failure text, so a later step can count on the earlier
 * ones. The upload also checks its type and data before any key is loaded.
 */
#include <string>
#include <utility>

#include "app/app_agents/agent_http_client.hpp"
#include "app/app_agents/agent_key_loading.hpp"
#include "app/app_agents/agent_media_fetch.hpp"
#include "app/app_agents/agent_media_type.hpp"
#include "app/app_agents/agent_relay_transport.hpp"
#include "app/app_agents/app_agent_commands.hpp"
#include "app/app_agents/app_agent_host.hpp"
#include "app/records/app_agent_answers.hpp"
#include "core/expected_macros.hpp"
#include "core/failure.hpp"
#include "core/json/written_json.hpp"
#include "core/text/base64.hpp"

namespace zuvo::app::app_agents {
namespace {

// The base64 length of 50 MiB: 52,428,800 bytes make 17,476,267 groups of three, the last one
// padded, and four characters each give 69,905,068.
constexpr std::size_t largest_upload_text = 69'905'068;

constexpr std::string_view invalid_upload_type_text = "Invalid upload type";
constexpr std::string_view upload_too_large_text = "Agents upload files up to 50 MB";
constexpr std::string_view invalid_upload_data_text = "Invalid upload data";

// The file's bytes from standard base64 with canonical padding; the limit is on the text, so
// nothing longer is ever decoded.
std::expected<std::string, std::string> decode_upload_data(std::string_view data) {
    if (data.size() > largest_upload_text) {
        return failure(upload_too_large_text);
    }
    const auto decoded = text::base64_decode(data);
    if (!decoded) {
        return failure(invalid_upload_data_text);
    }
    return std::string(decoded->begin(), decoded->end());
}

}  // namespace

boost::asio::awaitable<dispatch::CommandResult> app_agent_media(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(const auto host, invocation.state<AppAgentHost>("state"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto pubkey, invocation.argument<std::string>("pubkey"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto relay, invocation.argument<std::string>("relay"));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto url, invocation.argument<std::string>("url"));
    const auto client = agent_client_of(invocation);
    auto loading =
        find_and_load_app_agent(*host, invocation.runtime().blocking, std::move(pubkey), std::move(relay));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto agent, co_await std::move(loading));
    // The fetch takes the client, membership and key by reference, so client and agent must stay
    // in this coroutine's frame until the await below ends.
    auto fetching = fetch_agent_media(*client, agent.membership, *agent.key, url);
    ZUVO_CO_ASSIGN_OR_RETURN(const auto media, co_await std::move(fetching));
    co_return json::WrittenJson(records::encode_app_agent_media(media));
}

boost::asio::awaitable<dispatch::CommandResult> app_agent_upload(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(const auto host, invocation.state<AppAgentHost>("state"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto pubkey, invocation.argument<std::string>("pubkey"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto relay, invocation.argument<std::string>("relay"));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto data, invocation.argument<std::string>("data"));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto mime, invocation.argument<std::string>("mime"));

    // The normalised form is what gets uploaded, so "Image/PNG; q=1" goes out as "image/png". The
    // cheap type check comes before the decoding, which may produce some 50 MiB.
    auto type = normalize_agent_mime_type(mime);
    if (!type) {
        co_return failure(invalid_upload_type_text);
    }
    ZUVO_CO_ASSIGN_OR_RETURN(auto bytes, decode_upload_data(data));

    const auto client = agent_client_of(invocation);
    auto loading =
        find_and_load_app_agent(*host, invocation.runtime().blocking, std::move(pubkey), std::move(relay));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto agent, co_await std::move(loading));
    // Bytes and type are moved into the upload and must not be used afterwards; the answer or
    // failure of the upload is the command's result as it stands.
    auto uploading =
        upload_agent_file(*client, agent.membership, *agent.key, std::move(bytes), std::move(*type));
    co_return co_await std::move(uploading);
}

}  // namespace zuvo::app::app_agents
