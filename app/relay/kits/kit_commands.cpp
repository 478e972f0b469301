/*
 * Carries out the three channel kit commands: prepare seals a record, sign checks and signs a kit
 * event, and decode opens a batch of them. Each reads its arguments, checks the community as a
 * relay origin and makes what checks it can before it hands key work to an identity job. Signing
 * takes two jobs in a row, one that opens and checks the sealed record and one that signs.
 * Decoding opens the whole batch in a single identity step.
 */
#include "app/relay/kits/kit_commands.hpp"

#include <utility>

#include "app/identity/identity_job.hpp"
#include "app/identity/identity_key_steps.hpp"
#include "app/identity/identity_operations.hpp"
#include "app/identity/private_record_opening.hpp"
#include "app/records/relay_results.hpp"
#include "app/relay/client/relay_origin.hpp"
#include "app/relay/kits/kit_record_event.hpp"
#include "app/relay/kits/kit_records.hpp"
#include "core/crypto/event_signing.hpp"
#include "core/crypto/event_template_record.hpp"
#include "core/crypto/signed_event_record.hpp"
#include "core/expected_macros.hpp"
#include "core/json/event_template_value.hpp"
#include "core/json/json.hpp"
#include "core/json/text_bound.hpp"

namespace zuvo::app::relay::kits {
namespace {

// The count is inclusive: 16 events pass and 17 are refused.
constexpr std::size_t batch_events = 16;
constexpr std::size_t batch_bytes = 1'048'576;
constexpr std::size_t signed_kit_event_bytes = 65'536;

std::unexpected<std::string> kit_refusal() {
    return std::unexpected(std::string(invalid_channel_recipe_error));
}

}  // namespace

// Size is measured on the events as one compact JSON array, so spacing in the sender's text does
// not count. An empty batch passes.
std::expected<void, std::string> check_kit_batch(const std::vector<nlohmann::json>& events) {
    if (events.size() > batch_events || !json::compact_array_fits(events, batch_bytes)) {
        return kit_refusal();
    }
    return {};
}

std::expected<nlohmann::json, std::string> decode_kit_events(const identity::IdentityHost& host,
                                                             std::string_view community,
                                                             const std::vector<nlohmann::json>& events) {
    // One step for the batch: the conversation key of the person's key with itself is formed
    // once, not once per event.
    return identity::identity_read_own_records(
        host, [&](const identity::OwnRecordKeys& keys) -> std::expected<nlohmann::json, std::string> {
            // Both functions hold the keys by reference, so the viewer must not outlive this
            // callback.
            const KitViewer viewer{
                .open = [&keys](const std::string& content) -> std::expected<std::string, std::string> {
                    auto plaintext = identity::decrypt_nip44_record(keys.conversation_key, content);
                    // The reason a decryption failed is replaced by the common refusal text.
                    if (!plaintext) {
                        return kit_refusal();
                    }
                    return plaintext;
                },
                .public_key =
                    [&keys] { return std::expected<std::string, std::string>(keys.public_key_text); }};
            std::vector<records::KitDecodeEntry> entries;
            entries.reserve(events.size());
            for (const nlohmann::json& value : events) {
                // Form, signature, author and kind are all settled before any content is
                // decrypted. An event that is validly signed by someone else is refused here just
                // like a damaged one.
                const auto event = json::read_value<crypto::SignedEvent>(value);
                if (!event || !crypto::verify_signed_event(*event) || event->pubkey != keys.public_key_text ||
                    event->kind != kit_event_kind) {
                    return kit_refusal();
                }
                // Opens the JSON value as it was received, not the parsed event. An error returns
                // at once and drops the entries gathered so far; otherwise they stay in the order
                // of the input.
                ZUVO_ASSIGN_OR_RETURN(auto record, open_kit_event(value, community, viewer));
                entries.push_back({event->id, std::move(record)});
            }
            return records::encode_kit_decode_result(std::move(entries));
        });
}

// Both checks run before the identity job, so a bad community or record never reaches the key
// work.
boost::asio::awaitable<dispatch::CommandResult> relay_kit_prepare(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto host, invocation.state<identity::IdentityHost>("host"));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto community, invocation.argument<std::string>("community"));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto record, invocation.argument<nlohmann::json>("record"));
    ZUVO_CO_RETURN_IF_ERROR(parse_relay_origin(community));
    // Only the verdict is used here; the d tag that comes with it is dropped. The check measures
    // the same json::dump text that is sealed below.
    ZUVO_CO_RETURN_IF_ERROR(prepare_channel_kit(record, community));
    // Compact, with the members of every object in ascending byte order.
    auto seal = [host = std::move(host), text = json::dump(record)]() mutable {
        return identity::identity_seal_kit(*host, std::move(text), identity::KitSealing::Seal);
    };
    auto sealing = identity::run_identity_job(invocation.runtime().blocking, std::move(seal));
    ZUVO_CO_ASSIGN_OR_RETURN(auto sealed, co_await std::move(sealing));
    co_return nlohmann::json(std::move(sealed));
}

// The check must finish before the signing job is even formed, so an event whose record does not
// open or meet its rules gets no signature.
boost::asio::awaitable<dispatch::CommandResult> relay_kit_sign(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto host, invocation.state<identity::IdentityHost>("host"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto community, invocation.argument<std::string>("community"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto event, invocation.argument<crypto::EventTemplate>("event"));
    ZUVO_CO_RETURN_IF_ERROR(parse_relay_origin(community));
    // The host is copied and the event turned into a separate JSON value, because the signing step
    // below still needs both.
    auto open = [host, community = std::move(community), value = json::event_template_to_value(event)] {
        return kit_record_event(value, community, *host);
    };
    auto opening = identity::run_identity_job(invocation.runtime().blocking, std::move(open));
    // The opened record is discarded; only a refusal matters, and it ends the command with its own
    // text.
    ZUVO_CO_RETURN_IF_ERROR(co_await std::move(opening));
    // The template is signed exactly as the interface sent it; the lock was free in between.
    auto sign = [host = std::move(host), event = std::move(event)]() mutable {
        return identity::identity_sign_event(*host, std::move(event), signed_kit_event_bytes);
    };
    auto signing = identity::run_identity_job(invocation.runtime().blocking, std::move(sign));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto signed_event, co_await std::move(signing));
    co_return crypto::signed_event_json(signed_event);
}

boost::asio::awaitable<dispatch::CommandResult> relay_kit_decode(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(auto host, invocation.state<identity::IdentityHost>("host"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto community, invocation.argument<std::string>("community"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto events, invocation.argument<std::vector<nlohmann::json>>("events"));
    ZUVO_CO_RETURN_IF_ERROR(parse_relay_origin(community));
    // The limits come before the identity lock, so an oversized call never waits on it.
    ZUVO_CO_RETURN_IF_ERROR(check_kit_batch(events));
    // The step owns the community and the events, so they stay valid on the blocking pool while
    // this coroutine is suspended.
    auto decode = [host = std::move(host), community = std::move(community), events = std::move(events)] {
        return decode_kit_events(*host, community, events);
    };
    co_return co_await identity::run_identity_job(invocation.runtime().blocking, std::move(decode));
}

}  // namespace zuvo::app::relay::kits
