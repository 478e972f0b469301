/*
 * Turns untrusted JSON into a typed event, or into a refusal text that can be sent to the client
 * as it stands. read_checked_nostr_event tests the form of each member before converting it and
 * verifies the signature last; check_authentication_event builds on that result and adds the kind,
 * relay, challenge and time conditions. Nothing is kept between calls, as the challenge and the
 * current time come in with the expectation.
 */
#include "testing/relay/nostr_event_check.hpp"

#include <algorithm>

#include "core/crypto/event_signing.hpp"
#include "core/text/hex.hpp"

namespace zuvo::testing {
namespace {

constexpr std::uint16_t authentication_kind = 22242;

// The length counts hexadecimal digits, two to a byte: 64 for the 32-byte id and key, 128 for the
// 64-byte signature.
bool is_hex_member(const nlohmann::json& event, const char* name, std::size_t length) {
    const auto member = event.find(name);
    return member != event.end() && member->is_string() &&
           text::is_lower_hex(member->get_ref<const std::string&>(), length);
}

// Must hold before the tags are converted to typed ones, since the JSON library throws on an item
// that is not text. Empty tags pass, so readers of tags check the size first.
bool is_tag_list(const nlohmann::json& tags) {
    if (!tags.is_array()) {
        return false;
    }
    for (const nlohmann::json& tag : tags) {
        if (!tag.is_array()) {
            return false;
        }
        for (const nlohmann::json& item : tag) {
            if (!item.is_string()) {
                return false;
            }
        }
    }
    return true;
}

// Takes off one slash at most: "a/" becomes "a", but "a//" becomes "a/".
std::string without_trailing_slash(std::string_view url) {
    if (url.ends_with('/')) {
        url.remove_suffix(1);
    }
    return std::string(url);
}

// The first value of the event's tag named `name`, or nothing.
std::optional<std::string> auth_tag_value(const crypto::SignedEvent& event, std::string_view name) {
    for (const crypto::Tag& tag : event.tags) {
        if (tag.size() >= 2 && tag[0] == name) {
            return tag[1];
        }
    }
    return std::nullopt;
}

}  // namespace

std::expected<crypto::SignedEvent, std::string> read_checked_nostr_event(const nlohmann::json& event) {
    if (!event.is_object()) {
        return std::unexpected("invalid: an event is an object");
    }
    if (!is_hex_member(event, "id", 64) || !is_hex_member(event, "pubkey", 64) ||
        !is_hex_member(event, "sig", 128)) {
        return std::unexpected("invalid: id, pubkey and sig must be lowercase hexadecimal");
    }
    const auto created_at = event.find("created_at");
    const auto kind = event.find("kind");
    const auto tags = event.find("tags");
    const auto content = event.find("content");
    // The kind is compared at 64 bits before it is narrowed to 16, where 65'536 would turn into 0.
    // Negative and fractional numbers are not unsigned integers, so they are refused as well.
    if (created_at == event.end() || !created_at->is_number_unsigned() || kind == event.end() ||
        !kind->is_number_unsigned() || kind->get<std::uint64_t>() > 65'535 || tags == event.end() ||
        !is_tag_list(*tags) || content == event.end() || !content->is_string()) {
        return std::unexpected("invalid: the event's members are not of their forms");
    }
    crypto::SignedEvent signed_event{
        .id = event.at("id"),
        .pubkey = event.at("pubkey"),
        .created_at = created_at->get<std::uint64_t>(),
        .kind = kind->get<std::uint16_t>(),
        .tags = tags->get<std::vector<crypto::Tag>>(),
        .content = content->get<std::string>(),
        .sig = event.at("sig"),
    };
    if (!crypto::verify_signed_event(signed_event)) {
        return std::unexpected("invalid: the id or the signature does not verify");
    }
    return signed_event;
}

std::expected<std::string, std::string> check_authentication_event(
    const nlohmann::json& event, const AuthenticationExpectation& expected) {
    auto checked = read_checked_nostr_event(event);
    if (!checked) {
        return std::unexpected(std::move(checked.error()));
    }
    if (checked->kind != authentication_kind) {
        return std::unexpected("invalid: an authentication event is of kind 22242");
    }
    const auto relay = auth_tag_value(*checked, "relay");
    if (!relay || without_trailing_slash(*relay) != without_trailing_slash(expected.relay_url)) {
        return std::unexpected("auth-required: the event names another relay");
    }
    // A missing challenge tag gives an empty optional, which differs from any text, so it is
    // refused here too.
    if (auth_tag_value(*checked, "challenge") != expected.challenge) {
        return std::unexpected("auth-required: the event answers another challenge");
    }
    // Far beyond any clock (2^40 seconds) is refused before it could overflow the time type.
    constexpr std::uint64_t latest_readable = std::uint64_t{1} << 40;
    const auto made = std::chrono::system_clock::time_point(
        std::chrono::seconds(static_cast<std::int64_t>(std::min(checked->created_at, latest_readable))));
    // Both ends are included: with now at 10'000 seconds and a tolerance of 600, times from 9'400
    // to 10'600 pass and 9'399 is refused.
    if (made < expected.now - expected.tolerance || made > expected.now + expected.tolerance) {
        return std::unexpected("auth-required: the event is not recent");
    }
    return std::move(checked->pubkey);
}

}  // namespace zuvo::testing
