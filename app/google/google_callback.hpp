#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/secret.hpp"

// What the browser brings back to the sign-in's loopback listener, and the page it is answered
// with. Pure, so that the fuzzers reach it without the network.
namespace zuvo::app::google {

inline constexpr std::string_view not_found_message = "Not found.";
inline constexpr std::string_view not_this_sign_in_message =
    "This is not the sign-in Zuvo is waiting for. Start again from the agent's settings.";
inline constexpr std::string_view link_used_message = "This sign-in link was already used.";
inline constexpr std::string_view declined_text = "The sign-in was declined at Google.";
inline constexpr std::string_view no_authorization_text = "Google returned no authorization.";
inline constexpr std::size_t callback_error_characters = 80;

// Google's answer: the authorization code, to be exchanged.
struct CallbackCode {
    SecretBytes code;
};
// Google's answer: the sign-in was refused, with the text that says so.
struct CallbackRefused {
    std::string message;
};
// Not the callback's path: the browser's own requests (a favicon).
struct CallbackNotFound {};
// No state, or another sign-in's.
struct CallbackNotThisSignIn {};

using CallbackResult = std::variant<CallbackCode, CallbackRefused, CallbackNotFound, CallbackNotThisSignIn>;

// The request's path and query (none when it has no "?") against the state this sign-in drew.
// The query is read as form pairs, the last of a repeated name winning; the state is compared
// in time that does not depend on where it differs.
CallbackResult parse_google_callback(std::string_view path, std::optional<std::string_view> query,
                                     std::string_view expected_state);

// "Google refused the sign-in (", the first 80 characters of Google's error, ")."
std::string google_refused_text(std::string_view error);

// The small HTML page of every answer, the message escaped ("&" first, then "<" and ">").
std::string google_callback_page(std::string_view message);

}  // namespace zuvo::app::google
