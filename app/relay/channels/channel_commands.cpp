/*
 * Carries out the interface's channel and signing commands as coroutines that check, sign and post
 * events. Each reads its host and arguments first, then awaits its key work and relay calls one
 * after another, and the first failure ends the command with that error. relay_channel_sign and
 * relay_sign hand the signed event back without posting it, relay_channel_publish posts an event
 * that arrives already signed, and relay_direct_message signs and posts in one go. The rules for
 * what an event may contain are in the helpers called here, so the order of these calls decides
 * what is refused before a key is used.
 */
#include "app/relay/channels/channel_commands.hpp"
#include "app/identity/relay_event_signing.hpp"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/identity/identity_host.hpp"
#include "app/identity/identity_job.hpp"
#include "app/identity/identity_operations.hpp"
#include "app/relay/channels/channel_lifecycle_event.hpp"
#include "app/relay/channels/deletion_rules.hpp"
#include "app/relay/channels/direct_message.hpp"
#include "app/relay/channels/relay_sign_rules.hpp"
#include "app/relay/client/identity_relay_signer.hpp"
#include "app/relay/client/relay_authenticated_request.hpp"
#include "app/relay/client/relay_authorization.hpp"
#include "app/relay/client/relay_client_of.hpp"
#include "app/relay/client/relay_clock.hpp"
#include "app/relay/client/relay_discovery.hpp"
#include "app/relay/client/relay_origin.hpp"
#include "app/relay/client/relay_request_route.hpp"
#include "core/crypto/event_signing.hpp"
#include "core/crypto/event_template_record.hpp"
#include "core/expected_macros.hpp"
#include "core/failure.hpp"
#include "core/json/json.hpp"

namespace zuvo::app::relay::channels {
namespace {

using identity::IdentityHost;

// In bytes of the dumped event. A body of exactly 1,048,576 bytes still goes out; one byte more is
// refused.
constexpr std::size_t published_body_limit = 1'048'576;

// One identity step as a job on the blocking pool; the lock is held only while it runs.
boost::asio::awaitable<std::expected<std::string, std::string>> signed_in_key(
    const dispatch::CommandInvocation& invocation, std::shared_ptr<IdentityHost> host) {
    // The job owns a share of the host, so the host stays alive while the job waits for a pool
    // thread.
    auto asking = [host = std::move(host)] { return identity::identity_public_key(*host); };
    auto job = identity::run_identity_job(invocation.runtime().blocking, std::move(asking));
    co_return co_await std::move(job);
}

boost::asio::awaitable<std::expected<crypto::SignedEvent, std::string>> signed_by_identity(
    const dispatch::CommandInvocation& invocation, std::shared_ptr<IdentityHost> host,
    crypto::EventTemplate event, std::size_t size_limit) {
    // The lambda is mutable because it moves the captured event into the signing call, so it can
    // run only once.
    auto signing = [host = std::move(host), event = std::move(event), size_limit]() mutable {
        return identity::identity_sign_event(*host, std::move(event), size_limit);
    };
    auto job = identity::run_identity_job(invocation.runtime().blocking, std::move(signing));
    co_return co_await std::move(job);
}

// Posts a body to the community's "/events" under the person's request authorisation.
boost::asio::awaitable<std::expected<RelayResponse, std::string>> post_event(
    const dispatch::CommandInvocation& invocation, const std::shared_ptr<IdentityHost>& host, url::Url url,
    std::string body) {
    // Held in this coroutine's frame because the request works on a plain reference to the client
    // while suspended. The host and invocation are references as well, which holds because callers
    // await this call from frames that own both.
    const std::shared_ptr<RelayHttpClient> client = relay_client_of(invocation);
    RelayRequest request{std::move(url),
                         "POST",
                         std::move(body),
                         std::make_shared<IdentityRelaySigner>(*host, invocation.runtime().blocking),
                         relay_response_limit_16_mib,
                         RelayAuthorization::Signed};
    auto sending = relay_authenticated_request(*client, std::move(request));
    co_return co_await std::move(sending);
}

dispatch::CommandResult relay_response_value(const RelayResponse& response) {
    return json::WrittenJson(records::encode_relay_http_result(response));
}

}  // namespace

// Signs a change the interface has only described. No author is passed to the builder, so neither
// a pubkey nor a signature is asked of the event.
boost::asio::awaitable<dispatch::CommandResult> relay_channel_sign(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto host, invocation.state<IdentityHost>("host"));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto community, invocation.argument<std::string>("community"));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto route, invocation.argument<std::string>("route"));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto event, invocation.argument<nlohmann::json>("event"));
    // Only a check: the parsed origin is dropped, and a community that is not a relay origin ends
    // the command before the event is looked at.
    ZUVO_CO_RETURN_IF_ERROR(parse_relay_origin(community));
    ZUVO_CO_ASSIGN_OR_RETURN(auto event_template, build_channel_lifecycle_event(route, event, std::nullopt));
    // The member is a view into event_template, so the comparison has to be finished before the
    // template is moved into signing below. The own key is fetched only when the route names a
    // member, which spares other routes an identity job.
    if (const auto member = administered_member(route, event_template)) {
        auto asking = signed_in_key(invocation, host);
        ZUVO_CO_ASSIGN_OR_RETURN(const auto own_key, co_await std::move(asking));
        // People may not add, remove or change the role of themselves by this route.
        if (*member == own_key) {
            co_return failure(invalid_member_administration_error);
        }
    }
    auto signing =
        signed_by_identity(invocation, host, std::move(event_template), identity::default_event_size_limit);
    ZUVO_CO_ASSIGN_OR_RETURN(const auto signed_event, co_await std::move(signing));
    co_return crypto::signed_event_json(signed_event);
}

// Posts an event that was signed earlier, so nothing is signed into it here; the identity serves
// for the author check and the request's authorisation.
boost::asio::awaitable<dispatch::CommandResult> relay_channel_publish(
    dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto host, invocation.state<IdentityHost>("host"));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto community, invocation.argument<std::string>("community"));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto route, invocation.argument<std::string>("route"));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto event, invocation.argument<nlohmann::json>("event"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto url, relay_request_route(community, "/events", "POST"));
    auto asking = signed_in_key(invocation, host);
    ZUVO_CO_ASSIGN_OR_RETURN(const auto own_key, co_await std::move(asking));
    // Passing the own key turns on the stricter checks: the event must name this person as author,
    // must not administer them, and must carry a signature that holds. The template it returns is
    // not needed, since the original JSON is what gets posted.
    ZUVO_CO_RETURN_IF_ERROR(build_channel_lifecycle_event(route, event, own_key));
    // The event goes out exactly as the interface handed it over, members it added included.
    std::string body = json::dump(event);
    if (body.size() > published_body_limit) {
        co_return failure(invalid_relay_request_body_error);
    }
    auto posting = post_event(invocation, host, std::move(url), std::move(body));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto response, co_await std::move(posting));
    co_return relay_response_value(response);
}

// Opens a conversation in one command: check the people, sign the request, post it, then read the
// channel id out of the relay's answer.
boost::asio::awaitable<dispatch::CommandResult> relay_direct_message(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto host, invocation.state<IdentityHost>("host"));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto community, invocation.argument<std::string>("community"));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto people, invocation.argument<std::vector<std::string>>("pubkeys"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto url, relay_request_route(community, "/events", "POST"));
    auto asking = signed_in_key(invocation, host);
    ZUVO_CO_ASSIGN_OR_RETURN(const auto own_key, co_await std::move(asking));
    // Needs the own key, so it follows the identity job, but it still comes before anything is
    // signed.
    ZUVO_CO_RETURN_IF_ERROR(check_direct_message_people(people, own_key));
    // The time comes from the relay client's clock, not straight from the system, and the
    // conversion to seconds can fail.
    ZUVO_CO_ASSIGN_OR_RETURN(const auto created_at, relay_seconds_at(relay_client_of(invocation)->now()));
    // A fresh id for each request. If none can be made, the command stops with the encoding error
    // instead of signing without one.
    std::optional<std::string> client_id = new_relay_nonce();
    if (!client_id) {
        co_return failure(identity::event_encoding_failed_text);
    }
    auto signing = signed_by_identity(invocation, host,
                                      direct_message_request(people, std::move(*client_id), created_at),
                                      identity::default_event_size_limit);
    ZUVO_CO_ASSIGN_OR_RETURN(const auto signed_event, co_await std::move(signing));
    auto posting =
        post_event(invocation, host, std::move(url), json::dump(crypto::signed_event_json(signed_event)));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto response, co_await std::move(posting));
    // The signed event's id goes in with the status and body, so the answer is judged against the
    // event that was just posted.
    ZUVO_CO_ASSIGN_OR_RETURN(auto channel_id,
                             read_direct_message_answer(response.status, response.body, signed_event.id));
    co_return nlohmann::json(std::move(channel_id));
}

// Signs an event whose kind decides the extra steps: a relay lookup before signing for channel
// creation, a size check after signing for large records, and an author check after signing for
// deletions.
boost::asio::awaitable<dispatch::CommandResult> relay_sign(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto host, invocation.state<IdentityHost>("host"));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto community, invocation.argument<std::string>("community"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto event, invocation.argument<crypto::EventTemplate>("event"));
    ZUVO_CO_RETURN_IF_ERROR(build_relay_sign_event(community, event));
    // The relay's information document is fetched and checked before signing, so a relay without
    // the needed support never leads to a signed creation event.
    if (event.kind == channel_creation_kind) {
        auto discovering = relay_discover_information(*relay_client_of(invocation), community);
        ZUVO_CO_ASSIGN_OR_RETURN(const auto document, co_await std::move(discovering));
        ZUVO_CO_RETURN_IF_ERROR(check_channel_creation_support(document));
    }
    // The address and size limit are taken now because the event is moved into signing just below
    // and must not be read afterwards.
    const std::optional<std::string> address = deletion_address(event);
    const std::size_t size_limit = relay_sign_size_limit(event.kind);
    auto signing = signed_by_identity(invocation, host, std::move(event), size_limit);
    ZUVO_CO_ASSIGN_OR_RETURN(const auto signed_event, co_await std::move(signing));
    nlohmann::json answer = crypto::signed_event_json(signed_event);
    // Measured on the whole written event, which by now includes the fields that signing adds, so
    // it can only be done here.
    if (signed_event.kind == large_record_kind &&
        json::dump(answer).size() > identity::large_record_event_size_limit) {
        co_return failure(identity::event_too_large_text);
    }
    if (address) {
        // The signed event is dropped here: nothing signed for another author is handed back.
        ZUVO_CO_RETURN_IF_ERROR(check_deletion_author(*address, signed_event));
    }
    co_return answer;
}

}  // namespace zuvo::app::relay::channels
