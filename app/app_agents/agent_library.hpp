#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/describe.hpp"

namespace zuvo::app::app_agents {

inline constexpr std::string_view library_unavailable_text = "Current Zuvo library unavailable";
inline constexpr std::size_t longest_data_url_avatar = 524'288;
inline constexpr std::size_t longest_https_avatar = 2'048;
inline constexpr std::size_t longest_library_name = 256;

// One agent of the person's local library: its name and, when its picture can be shown as it
// is, an avatar.
struct LibraryIdentity {
    std::optional<std::string> avatar;
    std::string name;
    std::string pubkey;

    friend bool operator==(const LibraryIdentity&, const LibraryIdentity&) = default;

    static constexpr auto json_description = json::record(
        "LibraryIdentity", json::field("avatar", &LibraryIdentity::avatar).omitted_when_absent(),
        json::field("name", &LibraryIdentity::name), json::field("pubkey", &LibraryIdentity::pubkey));
};

struct AgentLibrary {
    // Agent definitions are not kept on this device; the list is always empty.
    std::vector<std::string> definitions;
    std::vector<LibraryIdentity> identities;

    static constexpr auto json_description =
        json::record("AgentLibrary", json::field("definitions", &AgentLibrary::definitions),
                     json::field("identities", &AgentLibrary::identities));
};

// The picture as an avatar the page can show directly: a base64 image data URL (PNG, JPEG, WebP
// or GIF) of at most 512 KiB, or an https URL of at most 2048 bytes without credentials in its
// normalised form; nothing otherwise.
std::optional<std::string> library_avatar(std::string_view picture);

// One entry per agent key, first usable membership first, read from the agent list only.
std::expected<AgentLibrary, std::string> read_agent_library(const std::filesystem::path& agent_storage_file);

}  // namespace zuvo::app::app_agents
