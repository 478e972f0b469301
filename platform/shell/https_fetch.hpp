#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <string>

namespace zuvo::platform::shell {

struct FetchLimits {
    std::size_t largest_body = 1 << 20;
    std::chrono::seconds time_limit{30};
};

// GETs an https URL (redirects followed, over https only) and answers the body of a 2xx
// response; any other answer, a transport failure or a body over the limit is the failure text.
std::expected<std::string, std::string> fetch_https(const std::string& url, const FetchLimits& limits);

}  // namespace zuvo::platform::shell
