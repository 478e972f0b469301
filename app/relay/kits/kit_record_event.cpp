/*
 * Opens a sealed kit event into its record, in steps that each rely on the one before: kind and
 * content size, decryption, plaintext size, parsing, the record's rules and tags, and last the
 * owner. How the content opens and who is looking come from the viewer, so a single event and a
 * batch share the same checks. The signature is not checked here; the batch decoder does that
 * before it calls.
 */
#include "app/relay/kits/kit_record_event.hpp"

#include "app/identity/identity_operations.hpp"
#include "app/relay/kits/kit_records.hpp"
#include "app/relay/kits/kit_value_rules.hpp"
#include "core/json/json.hpp"

namespace zuvo::app::relay::kits {
namespace {

constexpr std::size_t sealed_content_bytes = 65'536;

// Who must be signed in to open the record, when anyone: the owner of a portable team's manifest,
// or a team text's or payload chunk's own `owner`.
const nlohmann::json* owner_of(const nlohmann::json& record) {
    // Reads members without null checks, so it must be given a record that check_kit_event_tags
    // has accepted.
    const nlohmann::json& value = *member_of(record, "value");
    // An accepted version 2 record is a portable team, so its owner sits in the manifest and the
    // type need not be looked at.
    if (unsigned_integer(member_of(record, "version")) == 2u) {
        return member_of(*member_of(value, "portable"), "owner");
    }
    const std::string& type = member_of(value, "type")->get_ref<const std::string&>();
    if (type == "team-text" || type == "team-payload") {
        return member_of(value, "owner");
    }
    return nullptr;
}

}  // namespace

std::expected<nlohmann::json, std::string> open_kit_event(const nlohmann::json& event,
                                                          std::string_view community,
                                                          const KitViewer& viewer) {
    const auto refuse = [] { return std::unexpected(std::string(invalid_channel_recipe_error)); };
    const nlohmann::json* content = member_of(event, "content");
    if (unsigned_integer(member_of(event, "kind")) != kit_event_kind || content == nullptr ||
        !content->is_string() || content->get_ref<const std::string&>().size() > sealed_content_bytes) {
        return refuse();
    }
    // The viewer's own error text is passed on, not replaced by the common refusal.
    auto plaintext = viewer.open(content->get_ref<const std::string&>());
    if (!plaintext) {
        return std::unexpected(std::move(plaintext.error()));
    }
    // Measured before parsing, so an oversized plaintext is never parsed.
    if (plaintext->size() > kit_payload_record_bytes) {
        return refuse();
    }
    auto record = json::parse(*plaintext);
    if (!record) {
        return refuse();
    }
    // Must come before owner_of, which depends on the shape this check establishes.
    if (auto tags = check_kit_event_tags(event, *record, community); !tags) {
        return std::unexpected(std::move(tags.error()));
    }
    // The public key is asked for only when the record names an owner, which spares other records
    // that identity step.
    if (const nlohmann::json* owner = owner_of(*record)) {
        auto viewer_key = viewer.public_key();
        if (!viewer_key) {
            return std::unexpected(std::move(viewer_key.error()));
        }
        if (!owner->is_string() || owner->get_ref<const std::string&>() != *viewer_key) {
            return std::unexpected(std::string(portable_team_owner_error));
        }
    }
    return std::move(*record);
}

std::expected<nlohmann::json, std::string> kit_record_event(const nlohmann::json& event,
                                                            std::string_view community,
                                                            const identity::IdentityHost& host) {
    // Holds the host by reference, which is enough because the viewer is used only during this
    // call.
    const KitViewer person{.open =
                               [&host](const std::string& content) {
                                   return identity::identity_seal_kit(host, content,
                                                                      identity::KitSealing::Open);
                               },
                           .public_key = [&host] { return identity::identity_public_key(host); }};
    return open_kit_event(event, community, person);
}

}  // namespace zuvo::app::relay::kits
