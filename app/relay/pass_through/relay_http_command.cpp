/*
 * Passes a page's request on to the relay after deciding whether it may go out and whether it is
 * signed. The command reads its arguments, then the door checks the route, the body's presence and
 * size, and, for "/events", the posted event. That event is sorted by a screen value: some values
 * pass at once, some are refused at once, and the rest need a verified signature followed by a
 * check of the record itself. Records with sealed content are opened in identity jobs on the
 * blocking executor. A refusal at any of these steps returns before a request is built.
 */
#include "app/relay/pass_through/relay_http_command.hpp"

#include <utility>
#include <vector>

#include "app/identity/identity_job.hpp"
#include "app/identity/identity_key_steps.hpp"
#include "app/identity/identity_private_records.hpp"
#include "app/identity/identity_texts.hpp"
#include "app/identity/sidebar_projection.hpp"
#include "app/records/relay_results.hpp"
#include "app/relay/channels/channel_metadata_tags.hpp"
#include "app/relay/channels/direct_message.hpp"
#include "app/relay/channels/relay_sign_rules.hpp"
#include "app/relay/client/identity_relay_signer.hpp"
#include "app/relay/client/outgoing_signature.hpp"
#include "app/relay/client/relay_authenticated_request.hpp"
#include "app/relay/client/relay_client_of.hpp"
#include "app/relay/client/relay_request_route.hpp"
#include "app/relay/client/tags/event_template_from_value.hpp"
#include "app/relay/client/verify_relay_http_event.hpp"
#include "app/relay/kits/kit_record_event.hpp"
#include "app/relay/pass_through/events_screen.hpp"
#include "app/relay/reminders/reminder_event_decoder.hpp"
#include "app/relay/reminders/reminder_rules.hpp"
#include "core/crypto/event.hpp"
#include "core/expected_macros.hpp"
#include "core/failure.hpp"
#include "core/json/json.hpp"

namespace zuvo::app::relay::pass_through {
namespace {

using Screening = std::expected<void, std::string>;

// This is 1024 * 1024 bytes. The comparison below is a strict "greater than", so a body of exactly
// 1,048,576 bytes passes and one of 1,048,577 is refused.
constexpr std::size_t request_body_bytes = 1'048'576;

// The person's sidebar preference: it opens as exactly one preference whose tags are its own
// and whose value meets the preference's rules.
boost::asio::awaitable<Screening> screen_sidebar_record(const std::shared_ptr<identity::IdentityHost>& host,
                                                        const boost::asio::any_io_executor& blocking,
                                                        const nlohmann::json& event) {
    // The job holds its own copy of the event and a share of the host, so it does not depend on
    // this coroutine's reference parameters while it runs elsewhere.
    auto open = [host, events = std::vector<nlohmann::json>{event}] {
        return identity::identity_decode_sidebar(*host, events);
    };
    auto opening = identity::run_identity_job(blocking, std::move(open));
    ZUVO_CO_ASSIGN_OR_RETURN(const nlohmann::json projection, co_await std::move(opening));
    // An empty object has to be refused here, because the next step dereferences begin().
    if (!projection.is_object() || projection.empty()) {
        co_return failure(identity::invalid_sidebar_record_text);
    }
    // Both names refer into `projection`, which stays in the coroutine frame until the check at
    // the end has returned. The tags must equal [["d", key], ["t", key]] in that order, so a third
    // tag or a missing "t" is refused even when the content opens well.
    const auto& [key, value] = *projection.get_ref<const nlohmann::json::object_t&>().begin();
    if (event.at("tags") != nlohmann::json::array({{"d", key}, {"t", key}})) {
        co_return failure(identity::invalid_sidebar_record_text);
    }
    co_return identity::check_sidebar_projection(key, value);
}

// Only success or failure of the opening counts. The opened record is dropped, and an error from
// it becomes the answer as it stands.
boost::asio::awaitable<Screening> screen_kit_record(const std::shared_ptr<identity::IdentityHost>& host,
                                                    const boost::asio::any_io_executor& blocking,
                                                    const nlohmann::json& event,
                                                    const std::string& community) {
    auto open = [host, event, community] { return kits::kit_record_event(event, community, *host); };
    auto opening = identity::run_identity_job(blocking, std::move(open));
    ZUVO_CO_RETURN_IF_ERROR(co_await std::move(opening));
    co_return Screening{};
}

// A reminder whose sealed status agrees with the state its tags tell.
boost::asio::awaitable<Screening> screen_reminder(const std::shared_ptr<identity::IdentityHost>& host,
                                                  const boost::asio::any_io_executor& blocking,
                                                  const nlohmann::json& event) {
    const auto tags = json::read_value<std::vector<crypto::Tag>>(event.at("tags"));
    if (!tags) {
        co_return failure(reminders::invalid_reminder_error);
    }
    // The status is worked out from the public tags first, so tags that tell no state are refused
    // without starting a job to open the content.
    const std::optional<std::string_view> expected = reminders::reminder_status_for_tags(*tags);
    if (!expected) {
        co_return failure(reminders::invalid_reminder_error);
    }
    auto open = [host, event] {
        return identity::identity_decode_reminder_event(*host, event, reminders::decode_reminder_event);
    };
    auto opening = identity::run_identity_job(blocking, std::move(open));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto reminder, co_await std::move(opening));
    // An event that yields no reminder and one whose sealed status disagrees with its tags get the
    // same answer. The empty case is tested first because the second operand dereferences
    // `reminder`.
    if (!reminder || !reminders::reminder_status_matches(*expected, reminder->at("content"))) {
        co_return failure(reminders::invalid_reminder_error);
    }
    co_return Screening{};
}

// Nothing is sealed in a channel creation, so this is a plain function that needs neither the host
// nor a job. It relies on its caller having verified the signature already.
Screening screen_channel_creation(const nlohmann::json& event) {
    ZUVO_ASSIGN_OR_RETURN(const auto form,
                          event_template_from_value(event, channels::invalid_channel_operation_error));
    if (!channels::check_channel_metadata_tags(form)) {
        return failure(channels::invalid_channel_operation_error);
    }
    return {};
}

}  // namespace

// The arguments are taken by value so that the coroutine frame owns them across each suspension.
// The inner screens take references into this frame and are awaited before it ends.
boost::asio::awaitable<std::expected<void, std::string>> screen_posted_event(
    PostedEvent posted, std::shared_ptr<identity::IdentityHost> host, boost::asio::any_io_executor blocking,
    std::string community) {
    // The first three cases are settled by the screen value alone, without touching the signature
    // or the identity.
    switch (posted.screen) {
        case EventsScreen::Unscreened:
            co_return Screening{};
        case EventsScreen::DirectMessageRequest:
            co_return failure(channels::direct_message_people_error);
        case EventsScreen::ChannelPublication:
            co_return failure(invalid_outgoing_signature_error);
        case EventsScreen::PrivateRecord:
        case EventsScreen::Reminder:
        case EventsScreen::ChannelCreation:
            break;
    }
    // The signature is checked before a record is opened or its tags are judged, so an event
    // signed by another key is answered as a bad signature whatever its content holds.
    auto verifying = verify_relay_http_event(
        posted.event, std::make_shared<IdentityRelaySigner>(*host, blocking), verify_outgoing_signature);
    ZUVO_CO_RETURN_IF_ERROR(co_await std::move(verifying));
    if (posted.screen == EventsScreen::ChannelCreation) {
        co_return screen_channel_creation(posted.event);
    }
    if (posted.screen == EventsScreen::Reminder) {
        co_return co_await screen_reminder(host, blocking, posted.event);
    }
    // Private records share one screen value, and the tags tell them apart: an event naming a
    // sidebar preference takes the sidebar rules, any other must open as a kit record of this
    // community.
    if (sidebar_preference_of(posted.event)) {
        co_return co_await screen_sidebar_record(host, blocking, posted.event);
    }
    co_return co_await screen_kit_record(host, blocking, posted.event, community);
}

// `client` is a reference held across suspensions, so the caller must keep the client alive until
// the result has been awaited.
boost::asio::awaitable<std::expected<RelayResponse, std::string>> send_through_relay_door(
    RelayHttpClient& client, std::shared_ptr<identity::IdentityHost> host,
    boost::asio::any_io_executor blocking, std::string community, std::string path, std::string method,
    std::optional<std::string> body) {
    // The route is judged before the body, so an unknown path with an oversized body is answered
    // as an unsupported request.
    ZUVO_CO_ASSIGN_OR_RETURN(auto url, relay_request_route(community, path, method));
    if ((body && body->size() > request_body_bytes) || (method == "POST" && !body) ||
        (method == "GET" && body)) {
        co_return failure(invalid_relay_request_body_error);
    }
    if (path == "/events") {
        // The event is parsed from the body only for screening. The original string is what goes
        // into the request, so its spacing and key order survive.
        ZUVO_CO_ASSIGN_OR_RETURN(PostedEvent posted, read_posted_event(*body));
        auto screening = screen_posted_event(std::move(posted), host, blocking, community);
        ZUVO_CO_RETURN_IF_ERROR(co_await std::move(screening));
    }
    // This has to be read before `method` is moved into the request below.
    const RelayAuthorization authorize =
        method == "POST" ? RelayAuthorization::Signed : RelayAuthorization::Unsigned;
    RelayRequest request{.url = std::move(url),
                         .method = std::move(method),
                         .body = std::move(body),
                         .identity = std::make_shared<IdentityRelaySigner>(*host, std::move(blocking)),
                         .response_limit = relay_response_limit_16_mib,
                         .authorize = authorize};
    co_return co_await relay_authenticated_request(client, std::move(request));
}

boost::asio::awaitable<dispatch::CommandResult> relay_http(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto host, invocation.state<identity::IdentityHost>("host"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto community, invocation.argument<std::string>("community"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto path, invocation.argument<std::string>("path"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto method, invocation.argument<std::string>("method"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto body, invocation.optional_argument<std::string>("body"));
    // This local shares ownership of the client for as long as the awaited send uses it by
    // reference.
    const std::shared_ptr<RelayHttpClient> client = relay_client_of(invocation);
    auto sending =
        send_through_relay_door(*client, std::move(host), invocation.runtime().blocking, std::move(community),
                                std::move(path), std::move(method), std::move(body));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto response, co_await std::move(sending));
    co_return json::WrittenJson(records::encode_relay_http_result(response));
}

}  // namespace zuvo::app::relay::pass_through
