/*
 * Decides whether a plugin release can be accepted: its artifact is parsed and validated first,
 * then any event that comes with it is tied to the exact artifact bytes. The tie is the SHA-256
 * digest, which the event's "x" tag has to repeat, while the event's id and Schnorr signature have
 * to hold for its own public key. The first failed check ends the run and its text goes back to
 * the caller. A release with no event passes on its artifact alone, so callers learn from the
 * event's presence whether it was signed.
 */
#include "plugin-manager/lib/release_signatures.hpp"

#include <cstdint>
#include <span>

#include "core/crypto/event_signing.hpp"
#include "core/crypto/hashing.hpp"
#include "core/crypto/schnorr.hpp"
#include "core/expected_macros.hpp"
#include "core/text/base64.hpp"
#include "core/text/byte_view.hpp"
#include "core/text/hex.hpp"
#include "core/text/white_space.hpp"
#include "plugin-manager/lib/bundled_plugins.hpp"
#include "plugin-manager/lib/manifest_validation.hpp"
#include "plugin-manager/lib/plugin_icon.hpp"
#include "plugin-manager/records/plugin_documents.hpp"

namespace zuvo::plugin_manager {
namespace {

// The id is computed again from the event's fields because the signature covers only the id.
// Without that comparison, tags or content could change while the old id and signature still
// matched each other.
bool signature_holds(const records::ReleaseEvent& event) {
    const auto public_key = text::hex_encode(event.pubkey.bytes);
    const crypto::EventTemplate unsigned_event{event.created_at, event.kind, event.tags.list, event.content};
    const auto id = crypto::event_id(public_key, unsigned_event);
    return id && *id == event.id.bytes &&
           crypto::schnorr_verify(event.pubkey.bytes, event.id.bytes, event.sig.bytes);
}

// No tag of that name, two of them, even with equal values, or one with another value all give the
// "Invalid or ambiguous" text. A tag with a wrong number of elements gives the incomplete text
// instead.
std::expected<void, std::string> require_single_tag(const records::ReleaseEvent& event, std::string_view name,
                                                    std::string_view value) {
    const auto values = release_tag_values(event, name);
    if (!values) {
        return std::unexpected(std::string(incomplete_release_tag_text));
    }
    if (values->size() != 1 || values->front() != value) {
        return std::unexpected("Invalid or ambiguous plugin release " + std::string(name) + " tag");
    }
    return {};
}

std::expected<void, std::string> check_icon_text(const std::optional<std::string>& base64, IconKind kind) {
    if (!base64) {
        return {};
    }
    ZUVO_ASSIGN_OR_RETURN(const auto bytes, text::base64_decode(*base64));
    return validate_plugin_icon(std::string(bytes.begin(), bytes.end()), kind);
}

}  // namespace

std::string plugin_sha256_hex(std::string_view bytes) {
    return text::hex_encode(crypto::sha256(text::bytes_of(bytes)));
}

std::optional<std::vector<std::string>> release_tag_values(const records::ReleaseEvent& event,
                                                           std::string_view name) {
    std::vector<std::string> values;
    for (const auto& tag : event.tags.list) {
        // The empty test has to come first, since front() on an empty tag is undefined.
        if (tag.empty() || tag.front() != name) {
            continue;
        }
        // One malformed tag discards the values already collected: a good "x" pair followed by an
        // "x" tag of three elements gives nothing, not one value.
        if (tag.size() != 2) {
            return std::nullopt;
        }
        values.push_back(tag[1]);
    }
    return values;
}

std::expected<std::string, std::string> verify_plugin_release(std::string_view digest,
                                                              const records::ReleaseEvent& event) {
    if (!signature_holds(event)) {
        return std::unexpected(std::string(invalid_release_signature_text));
    }
    if (event.kind != release_event_kind || !event.content.empty()) {
        return std::unexpected(std::string(release_kind_text));
    }
    ZUVO_RETURN_IF_ERROR(require_single_tag(event, "x", digest));
    ZUVO_RETURN_IF_ERROR(require_single_tag(event, "t", release_tag_value));
    return text::hex_encode(event.pubkey.bytes);
}

std::expected<std::string, std::string> verify_artifact_release(std::string_view artifact_bytes,
                                                                const records::ReleaseEvent& event) {
    return verify_plugin_release(plugin_sha256_hex(artifact_bytes), event);
}

std::optional<std::string> release_publisher_hex(const PluginRelease& release) {
    if (!release.event) {
        return std::nullopt;
    }
    return text::hex_encode(release.event->pubkey.bytes);
}

std::expected<records::Artifact, std::string> check_plugin_release(const PluginRelease& release) {
    // Checked before parsing, so an oversized artifact costs no parse.
    if (release.artifact_bytes.size() > artifact_size_limit) {
        return std::unexpected(std::string(artifact_too_large_text));
    }
    ZUVO_ASSIGN_OR_RETURN(auto artifact, records::parse_plugin_artifact_bytes(release.artifact_bytes));
    ZUVO_RETURN_IF_ERROR(validate_manifest(artifact.manifest));
    if (artifact.readme && artifact.readme->size() > readme_size_limit) {
        return std::unexpected(std::string(readme_too_large_text));
    }
    ZUVO_RETURN_IF_ERROR(check_icon_text(artifact.icon_png, IconKind::Png));
    ZUVO_RETURN_IF_ERROR(check_icon_text(artifact.icon_jpg, IconKind::Jpeg));
    if (is_reserved_plugin_id(artifact.manifest.id) || text::is_blank_text(artifact.code)) {
        return std::unexpected(std::string(invalid_plugin_artifact_text));
    }
    if (!release.event) {
        return artifact;
    }
    // The limit applies to the event encoded again as JSON, not to the text it arrived in.
    if (records::encode_release_event_json(*release.event).size() > release_signature_size_limit) {
        return std::unexpected(std::string(release_signature_too_large_text));
    }
    // The hash is taken over the bytes as received, not over the parsed artifact. The publisher
    // key this call answers is dropped here; release_publisher_hex reads it from the event.
    ZUVO_RETURN_IF_ERROR(verify_artifact_release(release.artifact_bytes, *release.event));
    return artifact;
}

}  // namespace zuvo::plugin_manager
