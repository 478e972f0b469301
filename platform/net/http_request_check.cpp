#include "platform/net/http_request_check.hpp"

#include <algorithm>
#include <string_view>

namespace zuvo::platform::net {
namespace {

bool is_token_character(char character) {
    if ((character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') ||
        (character >= '0' && character <= '9')) {
        return true;
    }
    return std::string_view("!#$%&'*+-.^_`|~").find(character) != std::string_view::npos;
}

// Three scans for one character each rather than find_first_of, which looks each character of
// the value up in the set: an authorisation header is over a kilobyte long.
bool breaks_the_line(std::string_view value) {
    return value.find('\r') != std::string_view::npos || value.find('\n') != std::string_view::npos ||
           value.find('\0') != std::string_view::npos;
}

}  // namespace

bool is_http_token(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), is_token_character);
}

std::optional<std::string> refused_request(const HttpRequest& request) {
    if (!is_http_token(request.method)) {
        return "The request method is not an HTTP token";
    }
    for (const HttpHeader& header : request.headers) {
        if (!is_http_token(header.name)) {
            return "A request header name is not an HTTP token";
        }
        if (breaks_the_line(header.value)) {
            return "The value of request header " + header.name + " holds a line break or NUL";
        }
    }
    return std::nullopt;
}

}  // namespace zuvo::platform::net
