#pragma once

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <string>

#include "core/crypto/event.hpp"

namespace zuvo::app::relay {

// The signed-in identity as the relay client needs it. An implementation does its key work on
// the runtime's blocking pool and answers each failure as the one text the person sees, which
// the relay client passes on unchanged.
class RelayEventSigner {
public:
    virtual ~RelayEventSigner() = default;

    virtual boost::asio::awaitable<std::expected<crypto::SignedEvent, std::string>> sign_event(
        crypto::EventTemplate event) = 0;

    // The signed-in public key, 64 lowercase hexadecimal digits.
    virtual boost::asio::awaitable<std::expected<std::string, std::string>> public_key() = 0;
};

}  // namespace zuvo::app::relay
