/*
 * Turns the request a browser brings back from Google into one of four results, and wraps a
 * message in an HTML page for the reply. The checks run in a fixed order: path, state, error, then
 * code.
 */
#include "app/google/google_callback.hpp"

#include <map>

#include "core/text/constant_time.hpp"
#include "core/text/utf8.hpp"
#include "core/url/form_urlencoded.hpp"

namespace zuvo::app::google {

CallbackResult parse_google_callback(std::string_view path, std::optional<std::string_view> query,
                                     std::string_view expected_state) {
    if (path != "/") {
        return CallbackNotFound{};
    }
    std::map<std::string, std::string, std::less<>> members;
    // Later pairs overwrite earlier ones: "state=a&state=b" is compared as "b".
    for (auto& [name, value] : url::form_urldecode_pairs(query.value_or(""))) {
        members.insert_or_assign(std::move(name), std::move(value));
    }
    // Checked before error and code, so a request with the wrong state can neither end this
    // sign-in with a refusal nor supply a code.
    const auto state = members.find("state");
    if (state == members.end() || !text::equals_in_constant_time(state->second, expected_state)) {
        return CallbackNotThisSignIn{};
    }
    if (const auto error = members.find("error"); error != members.end()) {
        if (error->second == "access_denied") {
            return CallbackRefused{std::string(declined_text)};
        }
        return CallbackRefused{google_refused_text(error->second)};
    }
    // An empty code counts as none. An error wins over a code when both are present.
    if (auto code = members.find("code"); code != members.end() && !code->second.empty()) {
        CallbackCode found{SecretBytes(std::string_view(code->second))};
        // Wiped after the code has been handed to SecretBytes; the other order would pass on a
        // wiped code.
        wipe_string(code->second);
        return found;
    }
    return CallbackRefused{std::string(no_authorization_text)};
}

std::string google_refused_text(std::string_view error) {
    return "Google refused the sign-in (" +
           std::string(text::first_scalars(error, callback_error_characters)) + ").";
}

std::string google_callback_page(std::string_view message) {
    std::string page =
        "<!doctype html><meta charset=\"utf-8\"><title>Zuvo</title><body style=\"font: 16px system-ui; "
        "margin: 4rem auto; max-width: 32rem\"><p>";
    // Each character is escaped once, in a single pass, so the "&" of an inserted entity is not
    // escaped again: "a<b&c" becomes "a&lt;b&amp;c". Quotes stay as they are, since the message
    // stands in element text.
    for (const char character : message) {
        switch (character) {
            case '&':
                page.append("&amp;");
                break;
            case '<':
                page.append("&lt;");
                break;
            case '>':
                page.append("&gt;");
                break;
            default:
                page.push_back(character);
        }
    }
    page.append("</p>");
    return page;
}

}  // namespace zuvo::app::google
