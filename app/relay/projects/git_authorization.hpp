#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/crypto/event.hpp"
#include "core/url/url.hpp"

namespace zuvo::app::relay::projects {

inline constexpr std::string_view not_community_repository_error = "Not a repository in this zuvo";
inline constexpr std::string_view repository_authorization_encoding_error =
    "Could not encode repository authorization";

// A repository the community relay serves: an absolute URL already in the parser's own form, on
// the relay's origin, without user, password, query or fragment, whose path is "/git/", the
// owner's key in 64 lowercase hexadecimal digits, "/" and a repository name. Otherwise
// `not_community_repository_error`; a bad origin gives the origin's message.
std::expected<url::Url, std::string> check_repository_in_community(std::string_view origin,
                                                                   std::string_view repository);

// The authorisation git presents for a read of the repository: kind 27235, empty content, and
// only ["u", url] and ["method", "GET"] (no payload, no nonce).
crypto::EventTemplate git_authorization_template(std::string repository_url, std::uint64_t created_at);

}  // namespace zuvo::app::relay::projects
