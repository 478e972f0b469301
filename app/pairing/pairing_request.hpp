#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "core/url/url.hpp"

namespace zuvo::app::pairing {

// A pairing request whose texts passed their checks; the community is addressed over https with
// the path "/", whatever secure scheme the request named.
struct PairingRequest {
    std::string id;
    std::string viewer;
    url::Url community;
};

// The checks of `pairing_start` before any pairing state is touched, in order; the first that
// fails gives the text the person sees.
std::expected<PairingRequest, std::string> check_pairing_request(std::string id, std::string viewer,
                                                                 std::string_view community);

}  // namespace zuvo::app::pairing
