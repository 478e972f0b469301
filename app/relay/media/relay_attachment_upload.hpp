#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/relay/client/relay_event_signer.hpp"
#include "app/relay/client/relay_http_client.hpp"
#include "app/relay/client/relay_response.hpp"
#include "core/url/url.hpp"
#include "platform/one_shot_cancel.hpp"
#include "platform/runtime.hpp"
#include "platform/shell/shell.hpp"

namespace zuvo::app::relay::media {

inline constexpr std::string_view upload_did_not_finish_text = "Upload did not finish";
inline constexpr std::string_view upload_authorization_content = "Upload attachment";
inline constexpr std::chrono::seconds relay_upload_time_limit{600};
inline constexpr std::uint64_t relay_upload_answer_cap = 8192;

// What is sent where: the file, measured and hashed before sending, and its optional type.
struct RelayAttachment {
    url::Url upload_url;
    std::filesystem::path file;
    std::uint64_t size = 0;
    std::string sha256;
    std::optional<std::string> content_type;
};

// PUTs the file to the relay's upload endpoint, streamed from disk with its length and hash
// announced and a signed upload authorisation, reporting progress on the channel. The relay's
// answer comes back whatever its status. The whole exchange races the cancel receiver: once it
// fires the request is abandoned and the answer is "Upload cancelled".
platform::Task<std::expected<RelayResponse, std::string>> send_relay_attachment(
    std::shared_ptr<RelayEventSigner> identity, RelayHttpClient& client, RelayAttachment attachment,
    std::optional<platform::shell::EventChannel> progress, platform::CancelReceiver cancel);

}  // namespace zuvo::app::relay::media
