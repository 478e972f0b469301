#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "app/dispatch/command_invocation.hpp"
#include "app/relay/client/relay_event_signer.hpp"
#include "app/relay/client/relay_response.hpp"
#include "app/relay/media/media_preparation.hpp"
#include "platform/clock.hpp"
#include "platform/runtime.hpp"

namespace zuvo::app::relay::media {

class Spools;

inline constexpr std::string_view invalid_upload_progress_channel_text = "Invalid upload progress channel";
inline constexpr std::string_view upload_hashing_failed_text = "Upload hashing could not complete";

// The local answer of a failed preparation: its status and {"code": …} body, no headers.
RelayResponse preparation_failure_response(PreparationError error);

// Everything of `relay_upload` between the id check and the clean-up: the headers, the take of
// the completed spool, the preparation and the sending. The spool it took goes when it ends.
platform::Task<std::expected<RelayResponse, std::string>> upload_to_relay(
    const dispatch::CommandInvocation& invocation, std::shared_ptr<RelayEventSigner> identity, Spools& spools,
    std::string id, platform::Clock& clock);

}  // namespace zuvo::app::relay::media
