// Any bytes as a body posted to "/events": refused as no request body, or read as the value the
// plain reader also finds, with a screen that follows from its kind alone, a kind whenever its
// `kind` is a number, and a sidebar tag only when it names a preference; never a crash.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/identity/sidebar_checks.hpp"
#include "app/relay/pass_through/events_screen.hpp"
#include "core/json/parse.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace door = zuvo::app::relay::pass_through;
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const auto posted = door::read_posted_event(body);
    const auto plain = zuvo::json::parse(body);
    if (!posted) {
        if (posted.error() != "Invalid relay request body") {
            std::abort();
        }
        return 0;
    }
    if (!plain || *plain != posted->event) {
        std::abort();
    }
    if (!posted->kind && posted->screen != door::EventsScreen::Unscreened) {
        std::abort();
    }
    if (posted->kind && (!posted->event.is_object() || posted->event.at("kind") != *posted->kind)) {
        std::abort();
    }
    // A number that is read at all is read as the kind: no number passes without its screen.
    if (!posted->kind && posted->event.is_object() && posted->event.contains("kind") &&
        posted->event.at("kind").is_number()) {
        std::abort();
    }
    const auto preference = door::sidebar_preference_of(posted->event);
    if (preference && !zuvo::app::identity::sidebar_preference_key(*preference)) {
        std::abort();
    }
    return 0;
}
