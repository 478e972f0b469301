/*
 * Builds the signed events an agent uses to authorise its media, POST and repository requests.
 * Each path compares the signing key with the membership's pubkey before signing, either directly
 * or through `append_owner_authorization`. Media requests share `blossom_authorization`, which
 * adds the expiry and server tags; repository access adds the owner attestation instead. Input
 * that ends up in a tag or URL, such as a hash, owner or repository name, is checked before the
 * event is built, and failures come back as fixed texts or as the error of the step that failed.
 */
#include "agent-controller/app_agent/agent_authorizations.hpp"

#include <algorithm>

#include "agent-controller/app_agent/relay_urls.hpp"
#include "agent-controller/secret/agent_signing.hpp"
#include "core/expected_macros.hpp"
#include "core/failure.hpp"
#include "core/json/json.hpp"
#include "core/text/hex.hpp"

namespace zuvo::agent_controller::app_agent {
namespace {

constexpr std::uint16_t media_authorization_kind = 24242;
constexpr std::uint16_t http_authorization_kind = 27235;
// In seconds, added to the clock reading.
constexpr std::uint64_t media_authorization_lifetime = 60;
constexpr std::size_t repository_name_limit = 64;

// The name becomes one path segment of a URL and is not escaped, so the characters are limited to
// letters, digits, dot, dash and underscore. "a.b" passes, while ".a", "a..b", "a/b" and an empty
// name are refused; 64 characters still pass.
bool is_repository_name(std::string_view name) {
    if (name.empty() || name.size() > repository_name_limit || name.front() == '.' ||
        name.find("..") != std::string_view::npos) {
        return false;
    }
    return std::ranges::all_of(name, [](char character) {
        return (character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z') ||
               (character >= '0' && character <= '9') || character == '.' || character == '-' ||
               character == '_';
    });
}

}  // namespace

std::expected<void, std::string> check_agent_identity(const records::AppAgent& agent,
                                                      std::string_view pubkey) {
    if (pubkey != agent.pubkey) {
        return failure(identity_changed_text);
    }
    return {};
}

std::expected<std::vector<crypto::Tag>, std::string> append_owner_authorization(
    const records::AppAgent& agent, std::string_view pubkey, std::vector<crypto::Tag> tags) {
    // Checked first, so the attestation is not attached for a key other than the one in the
    // membership.
    ZUVO_RETURN_IF_ERROR(check_agent_identity(agent, pubkey));
    auto attestation = json::read_text<std::vector<std::string>>(agent.auth);
    if (!attestation) {
        return failure(invalid_owner_authorization_text);
    }
    // Appended at the end, so the caller's tags keep their positions.
    tags.push_back(std::move(*attestation));
    return tags;
}

std::expected<crypto::SignedEvent, std::string> blossom_authorization(const records::AppAgent& agent,
                                                                      const secret::AgentKey& key,
                                                                      std::string content,
                                                                      std::vector<crypto::Tag> tags,
                                                                      const secret::WallClock& clock) {
    ZUVO_RETURN_IF_ERROR(check_agent_identity(agent, key.pubkey));
    // One reading for both, so the lifetime is exactly its length however long signing takes.
    ZUVO_ASSIGN_OR_RETURN(const secret::AgentTime now, secret::read_agent_clock(clock));
    // With a reading of 1000 the event is created at 1000 and expires at 1060.
    tags.push_back({"expiration", std::to_string(now.seconds + media_authorization_lifetime)});
    tags.push_back({"server", agent_server_name(agent)});
    return secret::sign_agent_event_at(key, media_authorization_kind, std::move(content), std::move(tags),
                                       now.seconds);
}

std::expected<crypto::SignedEvent, std::string> agent_media_request(const records::AppAgent& agent,
                                                                    const secret::AgentKey& key,
                                                                    const secret::WallClock& clock) {
    return blossom_authorization(agent, key, "Get media", {{"t", "get"}}, clock);
}

std::expected<crypto::SignedEvent, std::string> agent_upload_request(const records::AppAgent& agent,
                                                                     const secret::AgentKey& key,
                                                                     std::string_view sha256_hex,
                                                                     const secret::WallClock& clock) {
    // Upper-case digits are refused, not converted, because the text goes into the `x` tag exactly
    // as given.
    if (!text::is_lower_hex(sha256_hex, 64)) {
        return failure(invalid_upload_hash_text);
    }
    return blossom_authorization(agent, key, "Upload file", {{"t", "upload"}, {"x", std::string(sha256_hex)}},
                                 clock);
}

std::expected<crypto::SignedEvent, std::string> agent_post_authorization(
    const records::AppAgent& agent, const secret::AgentKey& key, std::string_view url, std::string_view body,
    const secret::AgentSources& sources) {
    ZUVO_RETURN_IF_ERROR(check_agent_identity(agent, key.pubkey));
    // The whole URL is compared as text, so even an added query string or trailing slash makes it
    // foreign.
    if (url != agent_events_url(agent) && url != agent_query_url(agent) &&
        url != agent_profile_search_url(agent)) {
        return failure(foreign_post_text);
    }
    return secret::nip98_authorization(key, url, body, sources);
}

std::expected<RepositoryAuthorization, std::string> agent_git_authorization(const records::AppAgent& agent,
                                                                            const secret::AgentKey& key,
                                                                            std::string_view owner,
                                                                            std::string_view repository,
                                                                            const secret::WallClock& clock) {
    // Both parts are checked before they are joined into the URL, so neither can add a path
    // segment of its own.
    if (!is_repository_name(repository) || !text::is_lower_hex(owner, 64)) {
        return failure(invalid_repository_text);
    }
    std::string url = community_https_origin(agent);
    url += "/git/";
    url += owner;
    url += '/';
    url += repository;
    url += ".git";
    // The tags take a copy of `url`, so the text that is signed and the text returned are the
    // same, and the later move leaves the tag intact. The identity check happens inside this call.
    ZUVO_ASSIGN_OR_RETURN(auto tags,
                          append_owner_authorization(agent, key.pubkey, {{"u", url}, {"method", "GET"}}));
    ZUVO_ASSIGN_OR_RETURN(
        auto event, secret::sign_agent_event_now(key, http_authorization_kind, "", std::move(tags), clock));
    return RepositoryAuthorization{std::move(url), std::move(event)};
}

}  // namespace zuvo::agent_controller::app_agent
