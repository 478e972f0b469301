/*
 * Decides from the relay's own data whether the viewer may join a huddle. An unsigned request
 * fetches the relay's information document, whose key then names the author in a signed query for
 * the member lists of the chat and, if there is one, the room. Each step needs the one before it,
 * and the first failure ends the check with its error text.
 */
#include "app/relay/huddle/huddle_membership.hpp"

#include "app/relay/client/relay_authenticated_request.hpp"
#include "app/relay/client/relay_origin.hpp"
#include "app/relay/client/relay_request_route.hpp"
#include "app/relay/huddle/group_member_list.hpp"
#include "app/relay/huddle/publish_huddle_room.hpp"
#include "core/expected_macros.hpp"
#include "core/json/parse.hpp"
#include "core/json/writer.hpp"
#include "core/text/hex.hpp"

namespace zuvo::app::relay::huddle {

std::optional<std::string> relay_key_of(std::string_view information) {
    auto document = json::parse(information);
    if (!document || !document->is_object()) {
        return std::nullopt;
    }
    // The first key that holds a string wins, even if its text is malformed: with "self" set to
    // "abc" and a valid "pubkey" the result is nothing, while a numeric "self" falls through to
    // "pubkey".
    const nlohmann::json* chosen = nullptr;
    for (const char* key : {"self", "pubkey"}) {
        const auto found = document->find(key);
        if (found != document->end() && found->is_string()) {
            chosen = &*found;
            break;
        }
    }
    if (chosen == nullptr || !text::is_lower_hex(chosen->get_ref<const std::string&>(), 64)) {
        return std::nullopt;
    }
    return chosen->get<std::string>();
}

nlohmann::json member_list_query(std::string_view relay_key, std::span<const std::string> groups) {
    nlohmann::json filters = nlohmann::json::array();
    for (const std::string& group : groups) {
        // The limit counts per filter, so each group needs its own: a single filter naming both
        // the chat and the room could return one list for the two together.
        filters.push_back({{"kinds", {group_member_list_kind}},
                           {"authors", {std::string(relay_key)}},
                           {"#d", {group}},
                           {"limit", 1},
                           {"consistency", "strong"}});
    }
    return filters;
}

boost::asio::awaitable<std::expected<bool, std::string>> confirm_huddle_membership(const HuddleRelay& relay,
                                                                                   records::Call call) {
    ZUVO_CO_ASSIGN_OR_RETURN(const std::string public_key, co_await relay.identity->public_key());
    // The call was made for one viewer. If the signer now holds another key, the check stops
    // before any request goes out.
    if (public_key != call.viewer) {
        co_return std::unexpected(std::string(identity_changed_error));
    }
    ZUVO_CO_ASSIGN_OR_RETURN(url::Url origin, parse_relay_origin(call.community));
    RelayRequest information_request{
        std::move(origin),           "GET", std::nullopt, relay.identity, relay_information_limit,
        RelayAuthorization::Unsigned};
    ZUVO_CO_ASSIGN_OR_RETURN(
        const RelayResponse information,
        co_await relay_authenticated_request(*relay.client, std::move(information_request)));
    const std::optional<std::string> relay_key = relay_key_of(information.body);
    if (!relay_key) {
        co_return std::unexpected(std::string(relay_identity_unavailable_error));
    }

    // The chat comes first and the room, if any, second; the same list builds the query and later
    // checks the answer.
    std::vector<std::string> groups{call.parent};
    if (call.room) {
        groups.push_back(*call.room);
    }
    std::string query;
    // An exception while the query is built or written becomes an error result, like the other
    // failures here.
    try {
        query = json::dump(member_list_query(*relay_key, groups));
    } catch (const std::exception&) {
        co_return std::unexpected(std::string(invalid_membership_query_error));
    }
    ZUVO_CO_ASSIGN_OR_RETURN(url::Url url, relay_request_route(call.community, "/query", "POST"));
    RelayRequest query_request{std::move(url),           "POST",
                               std::move(query),         relay.identity,
                               member_list_answer_limit, RelayAuthorization::Signed};
    ZUVO_CO_ASSIGN_OR_RETURN(const RelayResponse answer,
                             co_await relay_authenticated_request(*relay.client, std::move(query_request)));
    if (answer.status < 200 || answer.status > 299) {
        co_return std::unexpected(std::string(membership_unverified_error));
    }
    auto lists = json::parse(answer.body);
    if (!lists || !lists->is_array()) {
        co_return std::unexpected(std::string(invalid_channel_membership_error));
    }
    const auto& events = lists->get_ref<const nlohmann::json::array_t&>();
    // One listing is enough here: a viewer named only in the chat's list passes, and so does one
    // named only in the room's.
    if (!group_member_list_contains(events, *relay_key, call.viewer, groups)) {
        co_return std::unexpected(std::string(not_a_huddle_member_error));
    }
    if (!call.room) {
        co_return false;
    }
    // The same answer is checked again for the room alone. A viewer listed only in the chat gets
    // false, which makes run_steps publish a member event for them.
    const std::string room[] = {*call.room};
    co_return group_member_list_contains(events, *relay_key, call.viewer, room);
}

}  // namespace zuvo::app::relay::huddle
