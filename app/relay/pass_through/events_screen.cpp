#include "app/relay/pass_through/events_screen.hpp"

#include <limits>

#include "app/identity/sidebar_checks.hpp"
#include "app/relay/client/relay_request_route.hpp"
#include "app/relay/kits/kit_value_rules.hpp"
#include "core/expected_macros.hpp"
#include "core/json/strict_memory.hpp"

namespace zuvo::app::relay::pass_through {
namespace {

EventsScreen screen_of_kind(std::uint16_t kind) {
    switch (kind) {
        case 41010:
            return EventsScreen::DirectMessageRequest;
        case 9002:
        case 9008:
        case 9021:
        case 9022:
        case 9035:
        case 9036:
        case 41012:
            return EventsScreen::ChannelPublication;
        case 30078:
            return EventsScreen::PrivateRecord;
        case 30300:
            return EventsScreen::Reminder;
        case 9007:
            return EventsScreen::ChannelCreation;
        default:
            return EventsScreen::Unscreened;
    }
}

// A relay that reads the kind as a number may well take 41010.0, 4.101e4, 106546 or -24526 for
// 41010, so a number is a kind only when it is written as an unsigned 16-bit integer, and any
// other number is refused rather than sent unscreened. A kind that is no number is no kind.
std::expected<std::optional<std::uint16_t>, std::string> posted_kind(const nlohmann::json& event) {
    const nlohmann::json* kind = kits::member_of(event, "kind");
    if (kind == nullptr || !kind->is_number()) {
        return std::nullopt;
    }
    const std::optional<std::uint64_t> integer = kits::unsigned_integer(kind);
    if (!integer || *integer > std::numeric_limits<std::uint16_t>::max()) {
        return std::unexpected(std::string(invalid_relay_request_body_error));
    }
    return static_cast<std::uint16_t>(*integer);
}

}  // namespace

std::expected<PostedEvent, std::string> read_posted_event(std::string_view body) {
    auto event = json::read_strict_memory_json(body);
    if (!event) {
        return std::unexpected(std::string(invalid_relay_request_body_error));
    }
    ZUVO_ASSIGN_OR_RETURN(const std::optional<std::uint16_t> kind, posted_kind(*event));
    const EventsScreen screen = kind ? screen_of_kind(*kind) : EventsScreen::Unscreened;
    return PostedEvent{.event = std::move(*event), .kind = kind, .screen = screen};
}

std::optional<std::string> sidebar_preference_of(const nlohmann::json& event) {
    if (!event.is_object()) {
        return std::nullopt;
    }
    const auto tags = event.find("tags");
    if (tags == event.end() || !tags->is_array()) {
        return std::nullopt;
    }
    for (const nlohmann::json& tag : *tags) {
        if (tag.is_array() && tag.size() >= 2 && tag[0] == "d" && tag[1].is_string() &&
            identity::sidebar_preference_key(tag[1].get_ref<const std::string&>())) {
            return tag[1].get<std::string>();
        }
    }
    return std::nullopt;
}

}  // namespace zuvo::app::relay::pass_through
