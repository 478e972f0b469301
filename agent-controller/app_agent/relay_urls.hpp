#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "agent-controller/records/app_agent_record.hpp"

namespace zuvo::agent_controller::app_agent {

inline constexpr std::string_view foreign_media_text = "Agents fetch only their zuvo's media";
inline constexpr std::string_view media_mismatch_text = "Media did not match its SHA-256";

// The membership's community as "https://" origin: its relay with the first "wss://" replaced.
std::string community_https_origin(const records::AppAgent& agent);
// The relay without its leading "wss://": host, and ":" and port when not 443.
std::string agent_server_name(const records::AppAgent& agent);

std::string agent_events_url(const records::AppAgent& agent);
std::string agent_upload_url(const records::AppAgent& agent);
std::string agent_profile_search_url(const records::AppAgent& agent);
std::string agent_query_url(const records::AppAgent& agent);

// A media file of the agent's own community, given as its URL or its bare file name (SHA-256 in
// lowercase hexadecimal, optionally with a short lowercase extension or ".thumb.jpg"); the answer
// is its canonical URL under the community's "/media/".
std::expected<std::string, std::string> check_agent_media_url(const records::AppAgent& agent,
                                                              std::string_view url);

// Fetched bytes whose lowercase hexadecimal SHA-256 is `digest` belong to the file the URL names;
// a thumbnail is taken without comparing.
std::expected<void, std::string> verify_agent_media(const records::AppAgent& agent, std::string_view url,
                                                    std::string_view digest);

}  // namespace zuvo::agent_controller::app_agent
