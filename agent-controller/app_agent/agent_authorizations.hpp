#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "agent-controller/records/app_agent_record.hpp"
#include "agent-controller/secret/agent_key.hpp"
#include "agent-controller/secret/agent_sources.hpp"
#include "core/crypto/event.hpp"

namespace zuvo::agent_controller::app_agent {

inline constexpr std::string_view identity_changed_text = "Agent identity changed";
inline constexpr std::string_view invalid_owner_authorization_text = "Invalid owner authorization";
inline constexpr std::string_view invalid_upload_hash_text = "Invalid upload hash";
inline constexpr std::string_view foreign_post_text = "Agents post only to their zuvo";
inline constexpr std::string_view invalid_repository_text = "Invalid repository";

// `identity_changed_text` unless the key is the membership's.
std::expected<void, std::string> check_agent_identity(const records::AppAgent& agent,
                                                      std::string_view pubkey);

// The tags with the membership's owner attestation (its `auth`, a JSON array of strings) appended
// as the last tag.
std::expected<std::vector<crypto::Tag>, std::string> append_owner_authorization(
    const records::AppAgent& agent, std::string_view pubkey, std::vector<crypto::Tag> tags);

// A kind 24242 media authorisation: the caller's content and first tags, then an expiration a
// minute from now and the community's server name.
std::expected<crypto::SignedEvent, std::string> blossom_authorization(const records::AppAgent& agent,
                                                                      const secret::AgentKey& key,
                                                                      std::string content,
                                                                      std::vector<crypto::Tag> tags,
                                                                      const secret::WallClock& clock);
std::expected<crypto::SignedEvent, std::string> agent_media_request(const records::AppAgent& agent,
                                                                    const secret::AgentKey& key,
                                                                    const secret::WallClock& clock);
std::expected<crypto::SignedEvent, std::string> agent_upload_request(const records::AppAgent& agent,
                                                                     const secret::AgentKey& key,
                                                                     std::string_view sha256_hex,
                                                                     const secret::WallClock& clock);

// The NIP-98 authorisation of a POST, only to the community's events, query and profile search.
std::expected<crypto::SignedEvent, std::string> agent_post_authorization(const records::AppAgent& agent,
                                                                         const secret::AgentKey& key,
                                                                         std::string_view url,
                                                                         std::string_view body,
                                                                         const secret::AgentSources& sources);

// A repository of the community and the signed GET authorisation for it. The event carries no
// nonce and no payload, so whoever holds it can replay it while it is fresh: it is a bearer
// credential and is never logged or put into a failure text.
struct RepositoryAuthorization {
    std::string url;
    crypto::SignedEvent event;
};
std::expected<RepositoryAuthorization, std::string> agent_git_authorization(const records::AppAgent& agent,
                                                                            const secret::AgentKey& key,
                                                                            std::string_view owner,
                                                                            std::string_view repository,
                                                                            const secret::WallClock& clock);

}  // namespace zuvo::agent_controller::app_agent
