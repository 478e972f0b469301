#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "app/identity/identity_host.hpp"
#include "app/records/admin_failure.hpp"
#include "app/records/relay_command_records.hpp"
#include "app/records/staff_attachment.hpp"
#include "app/relay_admin/admin_network.hpp"
#include "app/relay_admin/admin_target.hpp"
#include "app/relay_admin/attachment_names.hpp"

// A feedback attachment fetched from the staff API and accepted only when its media type, size
// and SHA-256 agree with the interface's reference.
namespace zuvo::app::relay_admin {

inline constexpr std::uint64_t largest_attachment_size = 10'485'760;
inline constexpr std::string_view attachment_size_out_of_range_text = "The attachment size is out of range";
inline constexpr std::string_view attachment_type_invalid_text = "The attachment type is invalid";
inline constexpr std::string_view only_images_previewed_text = "Only images can be previewed";

// A preview fetches only the four image types; a save any valid type, and also takes an answer
// typed "application/octet-stream".
enum class AttachmentUse { Preview, Save };

// A refusal of the answer: category rejected, the answer's status, every flag false.
records::AdminFailure attachment_failure(std::uint16_t status, std::string_view code,
                                         std::string_view message);

struct DownloadedAttachment {
    std::string bytes;
    // Where they came from, for the saved file's mark.
    std::string url;
};

// The attachment's bytes, exactly `size` of them with the reference's SHA-256, or the failure:
// the reference's own checks first, then the target's confirmation, the exchange and the answer's.
boost::asio::awaitable<std::expected<DownloadedAttachment, records::AdminFailure>> fetch_feedback_attachment(
    AdminDiscovery discovery, const AdminNetwork& network, std::shared_ptr<identity::IdentityHost> host,
    boost::asio::any_io_executor blocking, records::AdminContext context, records::AttachmentRef attachment,
    AttachmentUse use);

}  // namespace zuvo::app::relay_admin
