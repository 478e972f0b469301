/*
 * Covers the steps of opening a direct message: the chosen people are checked, a request event is
 * composed from them, and the relay's answer is read for the channel id. The functions share no
 * state. The composing step tests nothing itself, so the people must have passed the check before
 * it. The id of the sent request is what ties an answer to it.
 */
#include "app/relay/channels/direct_message.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "app/relay/client/tags/tag_value_forms.hpp"
#include "core/failure.hpp"
#include "core/json/parse.hpp"
#include "core/text/uuid_text.hpp"

namespace zuvo::app::relay::channels {
namespace {

constexpr std::size_t most_people = 8;
constexpr std::string_view response_prefix = "response:";

}  // namespace

std::expected<void, std::string> check_direct_message_people(std::span<const std::string> people,
                                                             std::string_view own_key) {
    if (people.empty() || people.size() > most_people) {
        return failure(direct_message_people_error);
    }
    for (std::size_t index = 0; index < people.size(); ++index) {
        const std::string& key = people[index];
        // Only the entries before this one are searched, so of two equal keys the second is
        // refused: for A, B, A the search at index 2 covers A and B and finds A.
        if (!is_lowercase_hex_key(key) || key == own_key ||
            std::find(people.begin(), people.begin() + static_cast<std::ptrdiff_t>(index), key) !=
                people.begin() + static_cast<std::ptrdiff_t>(index)) {
            return failure(direct_message_people_error);
        }
    }
    return {};
}

crypto::EventTemplate direct_message_request(std::span<const std::string> people, std::string client_id,
                                             std::uint64_t created_at) {
    crypto::EventTemplate event;
    event.kind = direct_message_request_kind;
    event.created_at = created_at;
    for (const std::string& key : people) {
        event.tags.push_back({"p", key});
    }
    event.tags.push_back({"client", std::move(client_id)});
    return event;
}

std::expected<std::string, std::string> read_direct_message_answer(std::uint16_t status,
                                                                   std::string_view body,
                                                                   std::string_view event_id) {
    if (status != 200) {
        return failure(direct_message_not_opened_error);
    }
    const auto answer = json::parse(body);
    if (!answer || !answer->is_object()) {
        return failure(direct_message_not_opened_error);
    }
    const auto answered_id = answer->find("event_id");
    const auto accepted = answer->find("accepted");
    const auto message = answer->find("message");
    // Each field is tested against end() before it is read. Comparing JSON values compares their
    // types too, so an "accepted" of 1 or of the string "true" does not equal true.
    if (answered_id == answer->end() || *answered_id != nlohmann::json(event_id) ||
        accepted == answer->end() || *accepted != nlohmann::json(true) || message == answer->end() ||
        !message->is_string() || !message->get_ref<const std::string&>().starts_with(response_prefix)) {
        return failure(direct_message_not_opened_error);
    }
    // The message is a JSON string that itself holds JSON text, so what follows the 9 characters
    // of the prefix is parsed a second time.
    const auto response =
        json::parse(std::string_view(message->get_ref<const std::string&>()).substr(response_prefix.size()));
    // By now the relay has accepted the request, so from here on a failure is reported as an
    // invalid answer and no longer as a message that could not be opened.
    if (!response || !response->is_object()) {
        return failure(direct_message_invalid_answer_error);
    }
    const auto channel_id = response->find("channel_id");
    if (channel_id == response->end() || !channel_id->is_string() ||
        !text::is_lowercase_uuid(channel_id->get_ref<const std::string&>())) {
        return failure(direct_message_invalid_answer_error);
    }
    return channel_id->get<std::string>();
}

}  // namespace zuvo::app::relay::channels
