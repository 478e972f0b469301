/*
 * Carries one staff request from address lookup to a checked answer. send_admin_request resolves
 * and checks the host, pins the client to those addresses, signs an authorisation for exactly this
 * URL, method and body, and returns the answer with its body unread. read_admin_response then
 * reads that body within a limit and turns it into written JSON or a categorised failure. What
 * fails before the request is opened is a local failure; from there on, the relay may have acted,
 * so doubtful results are reported as unconfirmed or ambiguous.
 */
#include "app/relay_admin/admin_exchange.hpp"

#include <utility>
#include <variant>
#include <vector>

#include "app/identity/identity_job.hpp"
#include "app/identity/identity_operations.hpp"
#include "app/relay/client/relay_authorization.hpp"
#include "app/relay/client/relay_clock.hpp"
#include "app/relay_admin/admin_error.hpp"
#include "app/relay_admin/admin_failures.hpp"
#include "app/relay_admin/admin_origin.hpp"
#include "app/relay_admin/admin_target.hpp"
#include "app/relay_admin/staff_answer_shape.hpp"
#include "app/relay_admin/staff_list_answer.hpp"
#include "core/json/parse.hpp"
#include "core/json/writer.hpp"
#include "core/text/ascii_case.hpp"

namespace zuvo::app::relay_admin {
namespace {

using records::AdminFailure;
using records::Category;

using SendOutcome = std::expected<AdminAnswer, AdminFailure>;

// Where the client is told to connect: nothing to pin for an address literal.
using ConnectTarget = std::expected<std::optional<platform::net::PinnedHost>, AdminFailure>;

// IPv6 goes in brackets, so ::1 becomes [::1]; IPv4 stays bare.
std::string pinned_address_text(const boost::asio::ip::address& address) {
    return address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
}

// The host is looked up once, and the addresses that were checked are the ones pinned. Without the
// pin, the client would do its own lookup and could connect to an address that never passed
// `address_allowed`.
boost::asio::awaitable<ConnectTarget> admin_connect_target(const AdminNetwork& network,
                                                           boost::asio::any_io_executor blocking,
                                                           const url::Host& host, std::uint16_t port) {
    if (host.kind == url::HostKind::Ipv4 || host.kind == url::HostKind::Ipv6) {
        const auto address = address_of_host_literal(host.text);
        // A literal that does not convert to an address gets the same refusal as one that is not
        // allowed.
        if (!address || !network.address_allowed(*address)) {
            co_return std::unexpected(local_admin_failure(admin_host_private_address_text));
        }
        co_return std::nullopt;
    }
    auto resolving = resolve_admin_host(network, std::move(blocking), host.text, port);
    auto addresses = co_await std::move(resolving);
    if (!addresses) {
        co_return std::unexpected(local_admin_failure(addresses.error()));
    }
    platform::net::PinnedHost pinned{.host = host.text, .port = port, .addresses = {}};
    // One address that is not allowed refuses the whole host; the list is not trimmed to the
    // allowed ones.
    for (const auto& endpoint : *addresses) {
        if (!network.address_allowed(endpoint.address())) {
            co_return std::unexpected(local_admin_failure(admin_host_private_address_text));
        }
        pinned.addresses.push_back(pinned_address_text(endpoint.address()));
    }
    co_return pinned;
}

// This exchange's own form of the request authorisation: the payload tag on every request.
crypto::EventTemplate admin_authorization_template(const AdminRoute& route, std::string nonce,
                                                   std::uint64_t created_at) {
    // Ties the signature to the URL, method and body of the route. send_admin_request fills the
    // HTTP request from the same three fields, so a change to one side has to be made on the
    // other. The payload tag is present for an empty body too.
    return crypto::EventTemplate{
        .created_at = created_at,
        .kind = relay::request_authorization_kind,
        .tags = {{"u", route.url.href()},
                 {"method", route.method},
                 relay::relay_auth_payload_tag(route.body),
                 {"nonce", std::move(nonce)}},
        .content = {},
    };
}

// A new route that changes something must be listed here. Otherwise a 400 without a readable error
// is reported as rejected, although the outcome is not known.
bool is_state_changing(const records::StaffRequest* request) {
    if (request == nullptr) {
        return false;
    }
    namespace route = records::staff_route;
    return std::holds_alternative<route::ResolveReport>(*request) ||
           std::holds_alternative<route::ReopenReport>(*request) ||
           std::holds_alternative<route::CancelReport>(*request) ||
           std::holds_alternative<route::SetFeedbackStatus>(*request) ||
           std::holds_alternative<route::PutOperator>(*request) ||
           std::holds_alternative<route::DeleteOperator>(*request) ||
           std::holds_alternative<route::LiftRestriction>(*request) ||
           std::holds_alternative<route::DirectAction>(*request);
}

// Used when the answer carries no acceptable error of its own; the default branch also serves
// `Rejected`.
std::string_view default_failure_message(Category category) {
    switch (category) {
        case Category::Unauthorized:
            return "The relay did not accept this identity";
        case Category::Forbidden:
            return "This identity is not allowed to do that";
        case Category::Unsupported:
            return "This relay doesn't support that yet";
        case Category::Ambiguous:
            return "The relay could not confirm the result";
        default:
            return "The relay rejected the request";
    }
}

Category error_answer_category(std::uint16_t status, bool state_changing, bool has_envelope,
                               bool body_empty) {
    // Comes before the state-changing test, so an empty 404 means an unsupported route even for a
    // request that would change something.
    if ((status == 404 || status == 405) && body_empty) {
        return Category::Unsupported;
    }
    // A server error leaves the result open for any request. So does an error without an envelope
    // when the request changes state: a 403 is then ambiguous, while the same 403 for a read is
    // forbidden.
    if (status >= 500 || (state_changing && !has_envelope)) {
        return Category::Ambiguous;
    }
    if (status == 401) {
        return Category::Unauthorized;
    }
    return status == 403 ? Category::Forbidden : Category::Rejected;
}

AdminFailure error_answer_failure(std::uint16_t status, bool state_changing,
                                  relay_admin::NostrChallenge challenge, std::string_view body) {
    // The category depends on this result. A 401 without the Nostr challenge yields no envelope,
    // so for a state-changing request it becomes ambiguous instead of unauthorized.
    auto envelope = parse_admin_error(status, challenge, body);
    const Category category =
        error_answer_category(status, state_changing, envelope.has_value(), body.empty());
    std::optional<std::string> code;
    std::string message(default_failure_message(category));
    // The relay's own code and message replace the default text, but the category stays as judged
    // above.
    if (envelope) {
        code = std::move(envelope->code);
        message = std::move(envelope->message);
    }
    return answer_admin_failure({.category = category,
                                 .status = status,
                                 .message = std::move(message),
                                 .code = std::move(code),
                                 .body_complete = true,
                                 .body_empty = body.empty()});
}

// The status arrived but the body was not read to its end, so the result is ambiguous whatever the
// status says, and `body_complete` is not set to true here.
AdminFailure body_fault_failure(std::uint16_t status, AdminBodyFault fault) {
    const std::string_view message =
        fault == AdminBodyFault::Interrupted ? admin_response_cut_off_text : admin_response_too_large_text;
    return answer_admin_failure({.category = Category::Ambiguous,
                                 .status = status,
                                 .message = std::string(message),
                                 .code = std::nullopt});
}

// A 2xx answer whose body is not what the route promises.
AdminFailure unexpected_answer_failure(std::uint16_t status, bool body_empty) {
    return answer_admin_failure({.category = Category::Ambiguous,
                                 .status = status,
                                 .message = std::string(admin_unexpected_response_text),
                                 .code = std::nullopt,
                                 .body_complete = true,
                                 .body_empty = body_empty});
}

std::expected<json::WrittenJson, AdminFailure> written_list_answer(std::uint16_t status,
                                                                   StaffListAnswer& list, bool body_empty) {
    // Finishing consumes the list, so the caller must not use it afterwards, although it was
    // passed by reference.
    auto text = std::move(list).finish();
    if (!text) {
        return std::unexpected(unexpected_answer_failure(status, body_empty));
    }
    return json::WrittenJson(std::move(*text));
}

// Hands each piece of the body to `take` as it arrives and gives how many bytes there were; a
// declared length over `limit` is refused before anything is read, and so is the first piece
// that would pass it.
template <class Take>
boost::asio::awaitable<std::expected<std::uint64_t, AdminBodyFault>> read_body_pieces(
    platform::net::StreamedHttpAnswer& answer, std::uint64_t limit, Take take) {
    // An answer may declare no length; then only the running total below enforces the limit.
    const auto declared = answer.head().content_length;
    if (declared && *declared > limit) {
        co_return std::unexpected(AdminBodyFault::TooLarge);
    }
    std::uint64_t received = 0;
    for (;;) {
        auto pulling = answer.next_chunk();
        auto chunk = co_await std::move(pulling);
        if (!chunk) {
            co_return std::unexpected(AdminBodyFault::Interrupted);
        }
        // An empty optional is the regular end of the body, as opposed to the error above, which
        // means it broke off.
        if (!*chunk) {
            co_return received;
        }
        // `received` never exceeds `limit`, so the subtraction cannot wrap, whereas adding the
        // size first could overflow. With a limit of 10 and 8 received, a piece of 2 passes and a
        // piece of 3 is refused.
        if ((*chunk)->size() > limit - received) {
            co_return std::unexpected(AdminBodyFault::TooLarge);
        }
        received += (*chunk)->size();
        // `take` has to copy what it keeps, because `chunk` ends with this round of the loop.
        take(std::string_view(**chunk));
    }
}

// A list answer, checked and written piece by piece as it arrives.
boost::asio::awaitable<std::expected<json::WrittenJson, AdminFailure>> read_list_answer(
    platform::net::StreamedHttpAnswer& answer, std::uint64_t limit, ListElementCheck check) {
    const std::uint16_t status = answer.head().status;
    const auto declared = answer.head().content_length;
    // A declared length above the limit is passed on as 0, so an oversized claim cannot set the
    // list's starting size; read_body_pieces then refuses the answer.
    StaffListAnswer list(check, declared && *declared <= limit ? static_cast<std::size_t>(*declared) : 0,
                         answer_text_spare_room);
    // The list is captured by reference, which holds because it lives in this coroutine's frame
    // until the reading has ended.
    auto reading = read_body_pieces(answer, limit, [&](std::string_view piece) { list.take(piece); });
    const auto received = co_await std::move(reading);
    if (!received) {
        co_return std::unexpected(body_fault_failure(status, received.error()));
    }
    co_return written_list_answer(status, list, *received == 0);
}

}  // namespace

// Returns as soon as the answer's head is there; the caller still has to read the body. The order
// of the steps keeps the request from being opened until the address, the clock, the signature and
// the signer have all been accepted.
boost::asio::awaitable<SendOutcome> send_admin_request(const AdminNetwork& network,
                                                       std::shared_ptr<identity::IdentityHost> host,
                                                       boost::asio::any_io_executor blocking,
                                                       const records::AdminContext& context,
                                                       const url::Url& origin, const AdminRoute& route) {
    // An explicit port wins; otherwise the scheme gives it, 443 for https. A scheme without a
    // default port is refused as an invalid origin.
    const std::optional<std::uint16_t> port =
        origin.port_number() ? origin.port_number() : url::default_port(origin.scheme());
    if (!origin.host_record() || !port) {
        co_return std::unexpected(local_admin_failure(invalid_admin_origin_text));
    }
    // The executor is copied here because signing needs it again further down, where it is moved.
    auto targeting = admin_connect_target(network, blocking, *origin.host_record(), *port);
    auto target = co_await std::move(targeting);
    if (!target) {
        co_return std::unexpected(std::move(target.error()));
    }
    platform::net::HttpClientOptions options;
    options.connect_timeout = network.connect_timeout;
    options.total_timeout = network.total_timeout;
    options.additional_certificate_authority_pem = network.additional_certificate_authority_pem;
    options.fresh_connection_per_request = true;
    options.pinned_host = std::move(*target);
    // The client is made for this call alone, so the pinned addresses and limits in its options
    // belong to this one request.
    auto client = platform::net::HttpClient::create(std::move(options));
    if (!client) {
        co_return std::unexpected(local_admin_failure(admin_client_unavailable_text));
    }
    // The clock is read after the lookup, so time spent resolving the host does not age the signed
    // `created_at`.
    const auto seconds = relay::relay_now();
    if (!seconds) {
        co_return std::unexpected(local_admin_failure(seconds.error()));
    }
    std::optional<std::string> nonce = relay::new_relay_nonce();
    if (!nonce) {
        co_return std::unexpected(local_admin_failure(admin_authentication_encoding_text));
    }
    // Signing runs on the blocking executor, and the job owns its share of the host, which keeps
    // the identity alive until it is done. The lambda is mutable so that it can move the event
    // out.
    auto signing = identity::run_identity_job(
        std::move(blocking), [host = std::move(host), event = admin_authorization_template(
                                                          route, std::move(*nonce), *seconds)]() mutable {
            return identity::identity_sign_request_auth(*host, std::move(event));
        });
    const auto signed_event = co_await std::move(signing);
    if (!signed_event) {
        co_return std::unexpected(local_admin_failure(signed_event.error()));
    }
    // The identity can change between the making of the context and the signing. Comparing the key
    // that really signed stops the request from going out under someone else's name.
    if (signed_event->pubkey != context.signer) {
        co_return std::unexpected(local_admin_failure(signed_in_identity_changed_text));
    }
    std::optional<std::string> authorization = relay::nostr_authorization_header_value(*signed_event);
    if (!authorization) {
        co_return std::unexpected(local_admin_failure(admin_authentication_encoding_text));
    }
    platform::net::HttpRequest request;
    request.method = route.method;
    request.url = route.url.href();
    request.headers.push_back({"Authorization", std::move(*authorization)});
    request.headers.push_back({"Accept", "application/json"});
    // A request without a body sends no content type, though its authorisation still carries the
    // payload tag.
    if (!route.body.empty()) {
        request.headers.push_back({"Content-Type", "application/json"});
        request.body = route.body;
    }
    auto opening = platform::net::open_streamed_answer(std::move(*client), std::move(request));
    auto answer = co_await std::move(opening);
    // The request may have reached the relay before the connection failed, so this is reported as
    // unconfirmed and not as a local failure.
    if (!answer) {
        co_return std::unexpected(unconfirmed_admin_failure(admin_request_unconfirmed_text));
    }
    co_return std::move(*answer);
}

boost::asio::awaitable<std::expected<std::string, AdminBodyFault>> read_admin_body(
    platform::net::StreamedHttpAnswer& answer, std::uint64_t limit) {
    std::string body;
    // Space is reserved only for a declared length within the limit; anything larger is refused by
    // the read below.
    if (const auto declared = answer.head().content_length; declared && *declared <= limit) {
        body.reserve(static_cast<std::size_t>(*declared));
    }
    auto reading = read_body_pieces(answer, limit, [&](std::string_view piece) { body.append(piece); });
    if (const auto read = co_await std::move(reading); !read) {
        co_return std::unexpected(read.error());
    }
    co_return body;
}

// Takes the answer in a fixed order: content type first, then the streamed lists, then every other
// body read whole. A body can be read only once, so each path reads it in a single place and
// returns.
boost::asio::awaitable<std::expected<json::WrittenJson, AdminFailure>> read_admin_response(
    platform::net::StreamedHttpAnswer& answer, std::uint64_t response_limit,
    const records::StaffRequest* request) {
    const std::uint16_t status = answer.head().status;
    const bool state_changing = is_state_changing(request);
    if (check_admin_response_type(status, answer.head().headers)) {
        // When a sign-in page came back for a state-changing request, nothing shows whether the
        // change was made, so it counts as ambiguous; for a read it is simply intercepted.
        co_return std::unexpected(
            answer_admin_failure({.category = state_changing ? Category::Ambiguous : Category::Intercepted,
                                  .status = status,
                                  .message = std::string(admin_sign_in_page_text),
                                  .code = std::nullopt}));
    }
    const auto challenge_header =
        platform::net::first_header_value(answer.head().headers, "www-authenticate");
    const NostrChallenge challenge =
        challenge_header && text::equals_ignoring_ascii_case(*challenge_header, "nostr")
            ? NostrChallenge::Present
            : NostrChallenge::Absent;
    const bool successful = status >= 200 && status <= 299;
    // Only successful answers are streamed as lists. An error answer to a list request goes on to
    // the whole-body path, where its envelope can be read.
    const std::optional<ListElementCheck> list_check =
        successful && request != nullptr ? staff_list_element_check(*request) : std::nullopt;
    if (list_check) {
        auto reading = read_list_answer(answer, response_limit, *list_check);
        co_return co_await std::move(reading);
    }
    // Error bodies have a limit of their own, independent of the one the caller gives for the
    // route.
    auto reading = read_admin_body(answer, successful ? response_limit : admin_error_body_limit);
    auto body = co_await std::move(reading);
    if (!body) {
        co_return std::unexpected(body_fault_failure(status, body.error()));
    }
    if (!successful) {
        co_return std::unexpected(error_answer_failure(status, state_changing, challenge, *body));
    }
    co_return judge_successful_answer(status, *body, request);
}

// Judges a body that is already complete. The status is expected to be a successful one, as it is
// not tested here for that.
std::expected<json::WrittenJson, AdminFailure> judge_successful_answer(std::uint16_t status,
                                                                       std::string_view body,
                                                                       const records::StaffRequest* request) {
    // Without a request there is no promised shape to compare with, so even a well-formed body is
    // reported as unexpected.
    if (request == nullptr) {
        return std::unexpected(unexpected_answer_failure(status, body.empty()));
    }
    // read_admin_response streams successful list answers before it gets here, so this branch
    // serves callers that already hold the whole text; both ways end in written_list_answer.
    if (const auto list_check = staff_list_element_check(*request)) {
        StaffListAnswer list(*list_check, body.size(), answer_text_spare_room);
        list.take(body);
        return written_list_answer(status, list, body.empty());
    }
    // An empty body stays an absent value and is not a parse error; whether the route allows that
    // for this status is left to decode_staff_response.
    std::optional<nlohmann::json> value;
    if (!body.empty()) {
        auto parsed = json::parse(body);
        if (!parsed) {
            return std::unexpected(unexpected_answer_failure(status, false));
        }
        value = std::move(*parsed);
    }
    // Decoding serves only as a check. The text returned is written from the parsed value, and an
    // accepted empty body becomes "null", so the caller still receives JSON.
    if (!decode_staff_response(*request, status, value)) {
        return std::unexpected(unexpected_answer_failure(status, body.empty()));
    }
    return json::WrittenJson(value ? json::dump(*value) : "null");
}

}  // namespace zuvo::app::relay_admin
