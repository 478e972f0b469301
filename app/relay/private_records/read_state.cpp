/*
 * Signs, opens and publishes a person's read-state records for one relay community, and holds the
 * structural rules a blob must meet. Signing and decoding first check that the community parses as
 * a relay origin, then hand the work to the identity functions with the blob check passed in as a
 * callback. Publishing resolves the route, bounds the size, decodes the event in an identity job
 * on the blocking pool and then sends the signed request. A failure at one step is returned as
 * text and stops the steps after it.
 */
#include "app/relay/private_records/read_state.hpp"

#include <utility>

#include "app/identity/identity_job.hpp"
#include "app/identity/identity_private_records.hpp"
#include "app/relay/client/identity_relay_signer.hpp"
#include "app/relay/client/relay_authenticated_request.hpp"
#include "app/relay/client/relay_origin.hpp"
#include "app/relay/client/relay_request_route.hpp"
#include "core/crypto/event_signing.hpp"
#include "core/expected_macros.hpp"
#include "core/json/json.hpp"
#include "core/text/utf8.hpp"

namespace zuvo::app::relay::private_records {
namespace {

constexpr std::size_t client_id_characters = 64;
constexpr std::size_t context_members = 10'000;
constexpr std::size_t blob_bytes = 131'072;

// Adapts the validator to the callback that signing and decoding take. A blob that passes comes
// back as an unchanged copy, so both directions apply the same rules.
std::expected<nlohmann::json, std::string> checked_blob(const nlohmann::json& blob) {
    if (auto valid = validate_read_state_blob(blob); !valid) {
        return std::unexpected(std::move(valid.error()));
    }
    return blob;
}

// A value that is no object gives null, just as a missing key does. The pointer aims into `value`,
// so it must not outlive it.
const nlohmann::json* member(const nlohmann::json& value, std::string_view name) {
    if (!value.is_object()) {
        return nullptr;
    }
    const auto found = value.find(name);
    return found == value.end() ? nullptr : &*found;
}

}  // namespace

std::expected<void, std::string> validate_read_state_blob(const nlohmann::json& blob) {
    const auto refuse = [] { return std::unexpected(std::string(unsupported_read_state_blob_error)); };
    const nlohmann::json* contexts = member(blob, "contexts");
    const nlohmann::json* client_id = member(blob, "client_id");
    const nlohmann::json* version = member(blob, "v");
    if (contexts == nullptr || !contexts->is_object() || client_id == nullptr || !client_id->is_string() ||
        version == nullptr || !version->is_number()) {
        return refuse();
    }
    const auto& client_text = client_id->get_ref<const std::string&>();
    if (client_text.empty()) {
        return refuse();
    }
    // 1.0 is a float to the reader and so no version; an unsigned 1 is the integer 1.
    if (!version->is_number_integer() || *version != 1) {
        return refuse();
    }
    // Characters are Unicode scalars, not bytes: 64 two-byte letters take 128 bytes and still
    // pass. Both limits are inclusive.
    if (text::scalar_count(client_text) > client_id_characters || contexts->size() > context_members) {
        return refuse();
    }
    if (json::dump(blob).size() > blob_bytes) {
        return refuse();
    }
    return {};
}

std::expected<nlohmann::json, std::string> sign_read_state_answer(const identity::IdentityHost& host,
                                                                  std::string_view community,
                                                                  const records::ReadStateIntent& intent,
                                                                  const RelayClock& clock) {
    ZUVO_RETURN_IF_ERROR(parse_relay_origin(community));
    ZUVO_ASSIGN_OR_RETURN(auto event, identity::identity_sign_read_state(host, intent, clock, checked_blob));
    return crypto::signed_event_json(event);
}

std::expected<nlohmann::json, std::string> decode_read_state_answer(
    const identity::IdentityHost& host, std::string_view community,
    const std::vector<nlohmann::json>& events) {
    ZUVO_RETURN_IF_ERROR(parse_relay_origin(community));
    return identity::identity_decode_read_state(host, events, checked_blob);
}

boost::asio::awaitable<std::expected<RelayResponse, std::string>> publish_read_state(
    RelayHttpClient& client, identity::IdentityHost host, boost::asio::any_io_executor blocking,
    std::string community, nlohmann::json event) {
    // Resolved before any other work, so a bad community fails without touching the identity or
    // the network.
    auto url = relay_request_route(community, "/events", "POST");
    if (!url) {
        co_return std::unexpected(std::move(url.error()));
    }
    // Dumped before `event` is moved into the screening job. The same string is measured and sent,
    // so the limit holds for the exact bytes posted.
    std::string body = json::dump(event);
    if (body.size() > read_state_published_event_bytes) {
        co_return std::unexpected(std::string(invalid_read_state_event_error));
    }
    // The same screening a decode applies, so only the person's own sound record leaves; the
    // lock is released before the request.
    auto screen = [host, event = std::move(event)] {
        return identity::identity_decode_read_state(host, {event}, checked_blob);
    };
    auto screened = co_await identity::run_identity_job(blocking, std::move(screen));
    // Only success counts here: the decoded blob is dropped, and the request carries the body
    // dumped earlier.
    if (!screened) {
        co_return std::unexpected(std::move(screened.error()));
    }
    // The screening job holds its own copy of `host`, so the original can be moved into the
    // signer.
    RelayRequest request{
        .url = std::move(*url),
        .method = "POST",
        .body = std::move(body),
        .identity = std::make_shared<IdentityRelaySigner>(std::move(host), std::move(blocking)),
        .response_limit = relay_response_limit_16_mib,
        .authorize = RelayAuthorization::Signed};
    co_return co_await relay_authenticated_request(client, std::move(request));
}

}  // namespace zuvo::app::relay::private_records
