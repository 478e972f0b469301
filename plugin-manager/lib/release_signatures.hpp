#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plugin-manager/records/artifact.hpp"
#include "plugin-manager/records/release_event.hpp"

namespace zuvo::plugin_manager {

inline constexpr std::string_view invalid_release_signature_text =
    "Invalid plugin release event ID or signature";
inline constexpr std::string_view release_kind_text =
    "Plugin release must be a NIP-PS event with empty content";
inline constexpr std::string_view incomplete_release_tag_text = "Incomplete plugin release tag";
inline constexpr std::string_view invalid_plugin_artifact_text = "Invalid plugin artifact";
inline constexpr std::string_view release_signature_too_large_text =
    "Plugin release signature exceeds 64 KiB";
inline constexpr std::string_view release_tag_value = "zuvo-plugin-release-v1";
inline constexpr std::uint16_t release_event_kind = 1064;
inline constexpr std::size_t release_signature_size_limit = 65'536;

// An artifact's bytes exactly as hashed, signed and stored, with its release event when signed.
struct PluginRelease {
    std::string artifact_bytes;
    std::optional<records::ReleaseEvent> event;
};

// SHA-256 as 64 lowercase hexadecimal digits: the revision of artifact bytes.
std::string plugin_sha256_hex(std::string_view bytes);

// The second elements of the tags of that name, in order; nothing when such a tag has one
// element or more than two.
std::optional<std::vector<std::string>> release_tag_values(const records::ReleaseEvent& event,
                                                           std::string_view name);

// Checks the event signs the digest; answers the publisher's key in hexadecimal.
std::expected<std::string, std::string> verify_plugin_release(std::string_view digest,
                                                              const records::ReleaseEvent& event);

std::expected<std::string, std::string> verify_artifact_release(std::string_view artifact_bytes,
                                                                const records::ReleaseEvent& event);

// The signing key of a signed release, not verified.
std::optional<std::string> release_publisher_hex(const PluginRelease& release);

// The whole check a release passes before it is offered, installed or reloaded.
std::expected<records::Artifact, std::string> check_plugin_release(const PluginRelease& release);

}  // namespace zuvo::plugin_manager
