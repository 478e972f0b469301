#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/net/http_client.hpp"

namespace zuvo::platform::net {

// Why a request cannot go on the wire as given, or nothing when it can: the method must be an
// HTTP token, every header name a token and no header value may hold CR, LF or NUL, since any of
// them would let the text end one header and start another of the caller's choosing.
std::optional<std::string> refused_request(const HttpRequest& request);

// Whether the text is an HTTP token (a method or a field name): one or more of the letters, the
// digits and !#$%&'*+-.^_`|~.
bool is_http_token(std::string_view text);

}  // namespace zuvo::platform::net
