#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "app/identity/identity_host.hpp"
#include "app/records/admin_failure.hpp"
#include "app/records/relay_command_records.hpp"
#include "app/records/staff_request.hpp"
#include "app/relay_admin/admin_network.hpp"
#include "app/relay_admin/admin_response_type.hpp"
#include "app/relay_admin/staff_routes.hpp"
#include "core/json/written_json.hpp"
#include "core/url/url.hpp"
#include "platform/net/streamed_http_answer.hpp"

// One signed call of a staff API and what its answer says of the call's fate.
namespace zuvo::app::relay_admin {

inline constexpr std::string_view invalid_admin_origin_text = "Invalid admin origin";
inline constexpr std::string_view admin_client_unavailable_text = "Admin network client is unavailable";
inline constexpr std::string_view admin_authentication_encoding_text = "Could not encode authentication";
inline constexpr std::string_view admin_request_unconfirmed_text = "The admin request could not be confirmed";
inline constexpr std::string_view admin_sign_in_page_text =
    "A sign-in page or gateway answered instead of the admin API";
inline constexpr std::string_view admin_response_cut_off_text = "The admin response was cut off";
inline constexpr std::string_view admin_response_too_large_text = "The admin response was too large";
inline constexpr std::string_view admin_unexpected_response_text =
    "The admin API returned an unexpected response";

// The body of an answer other than 2xx is never read past this.
inline constexpr std::uint64_t admin_error_body_limit = 65'536;

// An answer whose head has arrived and whose body is still unread.
using AdminAnswer = std::unique_ptr<platform::net::StreamedHttpAnswer>;

// Signs the route with the signed-in identity (which must still be the context's signer) and
// sends it on a client of its own that reaches only the admin host's allowed addresses.
boost::asio::awaitable<std::expected<AdminAnswer, records::AdminFailure>> send_admin_request(
    const AdminNetwork& network, std::shared_ptr<identity::IdentityHost> host,
    boost::asio::any_io_executor blocking, const records::AdminContext& context, const url::Url& origin,
    const AdminRoute& route);

// A successful answer's text keeps this much room free beyond its end, so that the outcome
// written around it does not move it.
inline constexpr std::size_t answer_text_spare_room = 32;

enum class AdminBodyFault { TooLarge, Interrupted };

// The whole body, refused as too large as soon as its declared length or what has arrived
// passes `limit`.
boost::asio::awaitable<std::expected<std::string, AdminBodyFault>> read_admin_body(
    platform::net::StreamedHttpAnswer& answer, std::uint64_t limit);

// The text of the answer's JSON value, as json::dump writes it (null for an empty 2xx body that
// the route accepts), or the failure that says what is known of the call. `request` is absent
// for an attachment. A list answer is checked and written as it arrives, never held whole.
boost::asio::awaitable<std::expected<json::WrittenJson, records::AdminFailure>> read_admin_response(
    platform::net::StreamedHttpAnswer& answer, std::uint64_t response_limit,
    const records::StaffRequest* request);

// A whole 2xx body judged as read_admin_response judges it: its value's text when the route's
// check accepts it, else the unexpected answer.
std::expected<json::WrittenJson, records::AdminFailure> judge_successful_answer(
    std::uint16_t status, std::string_view body, const records::StaffRequest* request);

}  // namespace zuvo::app::relay_admin
