/*
 * Carries the two reminder commands from their arguments to their answers. Signing checks the
 * intent, encrypts the payload in one identity job, builds the event around the result and signs
 * it in a second job. Decoding checks the batch limits and then decodes in a single job. Both
 * fetch the host before their argument, and the first failure ends the command with its own
 * message.
 */
#include "app/relay/reminders/reminders_commands.hpp"

#include <utility>

#include "app/identity/identity_job.hpp"
#include "app/identity/identity_key_steps.hpp"
#include "app/identity/identity_operations.hpp"
#include "app/identity/relay_event_signing.hpp"
#include "app/relay/client/relay_http_client.hpp"
#include "app/relay/reminders/reminder_event_decoder.hpp"
#include "app/relay/reminders/reminder_rules.hpp"
#include "core/crypto/event_signing.hpp"
#include "core/json/json.hpp"
#include "core/json/text_bound.hpp"

namespace zuvo::app::relay::reminders {
namespace {

constexpr std::size_t batch_events = 256;
constexpr std::size_t batch_bytes = 4'194'304;
constexpr std::string_view capacity_error = "Reminder decode capacity exceeded";

}  // namespace

// The parameters are taken by value so that the coroutine frame owns them while it is suspended; a
// reference to a caller's local could dangle by then.
boost::asio::awaitable<dispatch::CommandResult> sign_reminder(identity::IdentityHost host,
                                                              boost::asio::any_io_executor blocking,
                                                              records::ReminderIntent intent,
                                                              std::chrono::system_clock::time_point now) {
    // Judged before any job is queued, so a refused intent costs no encryption or signing.
    auto prepared = prepare_reminder(intent, now);
    if (!prepared) {
        co_return std::unexpected(std::move(prepared.error()));
    }
    // Copies the host because the second job needs it too; the plaintext is moved, having no later
    // use.
    auto encrypt = [host, plaintext = std::move(prepared->plaintext)] {
        return identity::identity_encrypt_reminder(host, plaintext);
    };
    auto content = co_await identity::run_identity_job(blocking, std::move(encrypt));
    if (!content) {
        co_return std::unexpected(std::move(content.error()));
    }
    // The order of the tags matters: `reminder_status_for_tags` accepts `d` first and the state
    // tag second, two strings in each.
    crypto::EventTemplate event{.created_at = prepared->created_at,
                                .kind = reminder_kind,
                                .tags = {{"d", std::move(prepared->d)},
                                         {std::move(prepared->state_tag), std::move(prepared->state_value)}},
                                .content = std::move(*content)};
    // Must be mutable because the call moves the captured event out, so this job can run once.
    auto sign = [host = std::move(host), event = std::move(event)]() mutable {
        return identity::identity_sign_event(host, std::move(event), identity::default_event_size_limit);
    };
    auto signed_event = co_await identity::run_identity_job(std::move(blocking), std::move(sign));
    if (!signed_event) {
        co_return std::unexpected(std::move(signed_event.error()));
    }
    co_return crypto::signed_event_json(*signed_event);
}

std::expected<void, std::string> check_reminder_batch(const std::vector<nlohmann::json>& events) {
    // The count is tested first, so a batch of 257 events is refused without measuring its JSON. A
    // batch at either limit is meant to pass the `>` test and the fit test.
    if (events.size() > batch_events || !json::compact_array_fits(events, batch_bytes)) {
        return std::unexpected(std::string(capacity_error));
    }
    return {};
}

std::expected<nlohmann::json, std::string> decode_reminders_answer(
    const identity::IdentityHost& host, const std::vector<nlohmann::json>& events) {
    // Hands over `decode_reminder_event` as the step for one event; its empty result marks an
    // event that is not a valid reminder of this person.
    return identity::identity_decode_reminders(host, events, decode_reminder_event);
}

boost::asio::awaitable<dispatch::CommandResult> relay_sign_reminder(dispatch::CommandInvocation invocation) {
    auto host = invocation.state<identity::IdentityHost>("host");
    if (!host) {
        co_return std::unexpected(std::move(host.error()));
    }
    auto intent = invocation.argument<records::ReminderIntent>("intent");
    if (!intent) {
        co_return std::unexpected(std::move(intent.error()));
    }
    // The time comes from the relay client's clock and is read once, so the expiration and
    // creation windows are judged against the same moment.
    co_return co_await sign_reminder(**host, invocation.runtime().blocking, std::move(*intent),
                                     relay_http_client().now());
}

boost::asio::awaitable<dispatch::CommandResult> relay_decode_reminders(
    dispatch::CommandInvocation invocation) {
    auto host = invocation.state<identity::IdentityHost>("host");
    if (!host) {
        co_return std::unexpected(std::move(host.error()));
    }
    auto events = invocation.argument<std::vector<nlohmann::json>>("events");
    if (!events) {
        co_return std::unexpected(std::move(events.error()));
    }
    // The limits come before the identity lock, so an oversized call never waits on it.
    if (auto within = check_reminder_batch(*events); !within) {
        co_return std::unexpected(std::move(within.error()));
    }
    // The job runs on another executor, so it owns the events and keeps its own handle to the host
    // instead of referring to this frame.
    auto decode = [host = std::move(*host), events = std::move(*events)] {
        return decode_reminders_answer(*host, events);
    };
    co_return co_await identity::run_identity_job(invocation.runtime().blocking, std::move(decode));
}

}  // namespace zuvo::app::relay::reminders
