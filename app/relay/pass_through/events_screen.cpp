#include "app/relay/pass_through/events_screen.hpp"

#include "app/identity/sidebar_checks.hpp"
#include "app/relay/kits/kit_value_rules.hpp"
#include "app/relay/relay_request_route.hpp"
#include "core/json/strict_memory.hpp"

namespace zuvo::app::relay::pass_through {
namespace {

EventsScreen screen_of_kind(std::uint64_t kind) {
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

}  // namespace

std::expected<PostedEvent, std::string> read_posted_event(std::string_view body) {
    auto event = json::read_strict_memory_json(body);
    if (!event) {
        return std::unexpected(std::string(invalid_relay_request_body_error));
    }
    PostedEvent posted{.event = std::move(*event), .kind = std::nullopt, .screen = EventsScreen::Unscreened};
    posted.kind = kits::unsigned_integer(kits::member_of(posted.event, "kind"));
    if (posted.kind) {
        posted.screen = screen_of_kind(*posted.kind);
    }
    return posted;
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
