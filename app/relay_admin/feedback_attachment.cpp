/*
 * Downloads one feedback attachment and hands its bytes on only if they are what the reference
 * describes. The reference is checked locally first, then the target is confirmed, and only then
 * is the request sent. The answer is judged from the cheapest test to the dearest: status, media
 * type, size, and last the digest over the whole body. A failure at any stage ends the download,
 * and no partial bytes are returned.
 */
#include "app/relay_admin/feedback_attachment.hpp"

#include <array>
#include <utility>

#include "app/relay_admin/admin_checks.hpp"
#include "app/relay_admin/admin_exchange.hpp"
#include "app/relay_admin/admin_failures.hpp"
#include "app/relay_admin/admin_url.hpp"
#include "core/crypto/hashing.hpp"
#include "core/media/media_response_type.hpp"
#include "core/text/control_characters.hpp"
#include "core/text/hex.hpp"

namespace zuvo::app::relay_admin {
namespace {

using records::AdminFailure;

constexpr std::size_t longest_attachment_type = 127;
constexpr std::string_view octet_stream_type = "application/octet-stream";
constexpr std::array<std::string_view, 4> previewable_types{"image/jpeg", "image/png", "image/webp",
                                                            "image/gif"};

bool is_previewable(std::string_view type) {
    for (const std::string_view each : previewable_types) {
        if (each == type) {
            return true;
        }
    }
    return false;
}

// The reference's own rules, before anything is sent: the lowercase feedback id and the
// normalised type.
struct CheckedAttachment {
    std::string feedback_id;
    std::string type;
};

// Runs before any network use, so a bad reference costs no request. The feedback id and type are
// returned in their normalised forms, and later steps use those instead of the raw fields.
std::expected<CheckedAttachment, AdminFailure> check_attachment_reference(
    const records::AttachmentRef& attachment, AttachmentUse use) {
    auto feedback_id = parse_uuid_text(attachment.feedback_id);
    if (!feedback_id) {
        return std::unexpected(local_admin_failure(feedback_id.error()));
    }
    if (auto digest = check_hex64(attachment.sha256); !digest) {
        return std::unexpected(local_admin_failure(digest.error()));
    }
    // Parameters are dropped before the checks, so "IMAGE/PNG; x=1" passes as "image/png", while
    // "; x=1" leaves an empty type and is refused.
    std::string type = normalize_mime_type(attachment.mime);
    // Sizes from 1 to 10,485,760 bytes pass. This bound also matters later, because the declared
    // size becomes the limit for reading the body.
    if (attachment.size == 0 || attachment.size > largest_attachment_size) {
        return std::unexpected(local_admin_failure(attachment_size_out_of_range_text));
    }
    // The length is that of the normalised type: 127 bytes pass and 128 do not.
    if (type.empty() || type.size() > longest_attachment_type || text::has_control_character(type)) {
        return std::unexpected(local_admin_failure(attachment_type_invalid_text));
    }
    if (use == AttachmentUse::Preview && !is_previewable(type)) {
        return std::unexpected(local_admin_failure(only_images_previewed_text));
    }
    return CheckedAttachment{std::move(*feedback_id), std::move(type)};
}

// Expects a normalised, non-empty type, as check_attachment_reference returns it.
bool answer_type_matches(const platform::net::HttpResponseHead& head, std::string_view type,
                         AttachmentUse use) {
    const auto header = platform::net::first_header_value(head.headers, "content-type");
    // A missing or unreadable header becomes an empty type, which matches neither the expected
    // type nor the generic one, so such an answer is refused.
    const std::string answered = normalize_mime_type(
        header && zuvo::media::is_visible_header_text(*header) ? *header : std::string_view());
    // With an expected "application/pdf", a save accepts "application/octet-stream" too; the size
    // and digest checks still apply to it. A preview needs the exact type.
    return answered == type || (use == AttachmentUse::Save && answered == octet_stream_type);
}

std::string sha256_hex(std::string_view bytes) {
    const crypto::Digest digest =
        crypto::sha256({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    return text::hex_encode(digest);
}

}  // namespace

AdminFailure attachment_failure(std::uint16_t status, std::string_view code, std::string_view message) {
    return answer_admin_failure({.category = records::Category::Rejected,
                                 .status = status,
                                 .message = std::string(message),
                                 .code = std::string(code)});
}

boost::asio::awaitable<std::expected<DownloadedAttachment, AdminFailure>> fetch_feedback_attachment(
    AdminDiscovery discovery, const AdminNetwork& network, std::shared_ptr<identity::IdentityHost> host,
    boost::asio::any_io_executor blocking, records::AdminContext context, records::AttachmentRef attachment,
    AttachmentUse use) {
    auto checked = check_attachment_reference(attachment, use);
    if (!checked) {
        co_return std::unexpected(std::move(checked.error()));
    }
    // Host, executor and context are copied here because the request below needs them again.
    auto confirming = confirm_admin_target(std::move(discovery), host, blocking, context);
    auto origin = co_await std::move(confirming);
    if (!origin) {
        co_return std::unexpected(std::move(origin.error()));
    }
    // Gives a path such as "/api/admin/v1/feedback/<id>/attachments/<sha256>", with no query since
    // the pairs are empty.
    auto url = build_admin_url(*origin,
                               "/feedback/" + checked->feedback_id + "/attachments/" + attachment.sha256, {});
    if (!url) {
        co_return std::unexpected(local_admin_failure(url.error()));
    }
    // The route stays in this frame to the end, because its URL is read once more for the result.
    const AdminRoute route{
        .url = std::move(*url), .method = "GET", .body = {}, .response_limit = largest_attachment_size};
    auto sending = send_admin_request(network, std::move(host), std::move(blocking), context, *origin, route);
    auto answer = co_await std::move(sending);
    if (!answer) {
        co_return std::unexpected(std::move(answer.error()));
    }
    const platform::net::HttpResponseHead& head = (*answer)->head();
    // The body of a refusal is read under the route's general limit, not the attachment's size,
    // since an error text has no relation to that size.
    if (head.status < 200 || head.status > 299) {
        auto reading = read_admin_response(**answer, route.response_limit, nullptr);
        auto refusal = co_await std::move(reading);
        // A status outside 2xx should make the reader return a failure. If it returns a value all
        // the same, the outcome is reported as an unexpected response, and the body is not taken
        // for the attachment.
        co_return std::unexpected(refusal ? unconfirmed_admin_failure(admin_unexpected_response_text)
                                          : std::move(refusal.error()));
    }
    // Judged from the head alone, before the body is read, so a wrong type costs no download.
    if (!answer_type_matches(head, checked->type, use)) {
        co_return std::unexpected(
            attachment_failure(head.status, "attachment_mime_mismatch", "The attachment type changed"));
    }
    // The declared size is the limit, so an overlong body is not collected in full.
    auto reading = read_admin_body(**answer, attachment.size);
    auto body = co_await std::move(reading);
    // An interruption is told apart from a changed size: the connection broke, which says nothing
    // about the attachment itself, so the category is ambiguous and there is no code.
    if (!body && body.error() == AdminBodyFault::Interrupted) {
        co_return std::unexpected(answer_admin_failure({.category = records::Category::Ambiguous,
                                                        .status = head.status,
                                                        .message = "The attachment download was cut off",
                                                        .code = std::nullopt}));
    }
    // Covers the remaining read faults as well as a body that ended properly but short, such as
    // 900 bytes where 1,000 were declared.
    if (!body || body->size() != attachment.size) {
        co_return std::unexpected(
            attachment_failure(head.status, "attachment_size_mismatch", "The attachment size changed"));
    }
    // Catches content that was replaced by other bytes of the same length, which the size check
    // cannot see.
    if (sha256_hex(*body) != attachment.sha256) {
        co_return std::unexpected(
            attachment_failure(head.status, "attachment_hash_mismatch", "The attachment content changed"));
    }
    co_return DownloadedAttachment{std::move(*body), route.url.href()};
}

}  // namespace zuvo::app::relay_admin
