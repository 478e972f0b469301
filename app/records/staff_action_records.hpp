#pragma once

#include <optional>
#include <string>
#include <variant>

#include "app/records/staff_enums.hpp"
#include "core/json/describe.hpp"

// The small records in which the staff API answers a probe and the report and feedback actions.
// Like every staff answer record they are read only, to confirm an answer's shape: from an object
// (unknown keys skipped, keys matched exactly) or from an array of exactly their fields.
namespace zuvo::app::records {

// What the staff API says of itself and of the signed-in identity's place in it.
struct Probe {
    ProbeStatus status = ProbeStatus::Ok;
    AuthMode auth_mode = AuthMode::Nip98;
    std::optional<Answered<Role>> role;
    std::optional<RoleSource> source;
    bool can_act = false;
    bool can_staff = false;

    friend bool operator==(const Probe&, const Probe&) = default;

    static constexpr auto json_description = json::record(
        "Probe", json::field("status", &Probe::status), json::field("authMode", &Probe::auth_mode),
        json::field("role", &Probe::role), json::field("source", &Probe::source),
        json::field("canAct", &Probe::can_act), json::field("canStaff", &Probe::can_staff));
};

// One moderation action; its identifiers and moments are texts as the staff API gives them.
struct ActionRecord {
    std::string id;
    std::string request_id;
    std::string actor_pubkey;
    Answered<Role> actor_role;
    Answered<ReportAction> action;
    ActionStatus status = ActionStatus::Pending;
    std::optional<std::string> reason;
    std::optional<std::string> expires_at;
    std::optional<std::string> error_message;
    std::string created_at;
    std::string updated_at;

    friend bool operator==(const ActionRecord&, const ActionRecord&) = default;

    static constexpr auto json_description = json::record(
        "ActionRecord", json::field("id", &ActionRecord::id),
        json::field("requestId", &ActionRecord::request_id),
        json::field("actorPubkey", &ActionRecord::actor_pubkey),
        json::field("actorRole", &ActionRecord::actor_role), json::field("action", &ActionRecord::action),
        json::field("status", &ActionRecord::status), json::field("reason", &ActionRecord::reason),
        json::field("expiresAt", &ActionRecord::expires_at),
        json::field("errorMessage", &ActionRecord::error_message),
        json::field("createdAt", &ActionRecord::created_at),
        json::field("updatedAt", &ActionRecord::updated_at));
};

struct Resolution {
    Answered<ReportStatus> status;
    std::optional<ActionRecord> active_action;

    friend bool operator==(const Resolution&, const Resolution&) = default;

    static constexpr auto json_description =
        json::record("Resolution", json::field("status", &Resolution::status),
                     json::field("activeAction", &Resolution::active_action));
};

// A cancelled action always names the action, so null there is refused.
struct Cancelled {
    Reopened status = Reopened::Open;
    ActionRecord active_action;

    friend bool operator==(const Cancelled&, const Cancelled&) = default;

    static constexpr auto json_description =
        json::record("Cancelled", json::field("status", &Cancelled::status),
                     json::field("activeAction", &Cancelled::active_action));
};

struct Reopen {
    Reopened status = Reopened::Open;

    friend bool operator==(const Reopen&, const Reopen&) = default;

    static constexpr auto json_description = json::record("Reopen", json::field("status", &Reopen::status));
};

struct FeedbackState {
    Answered<FeedbackStatus> status;

    friend bool operator==(const FeedbackState&, const FeedbackState&) = default;

    static constexpr auto json_description =
        json::record("FeedbackState", json::field("status", &FeedbackState::status));
};

enum class DirectActionState { Succeeded, Pending };

// A direct action that took effect (200) or is still being enforced (202); `replayed` says the
// staff API had already seen the request id.
template <DirectActionState State>
struct DirectActionOutcome {
    std::string action_id;
    bool replayed = false;

    friend bool operator==(const DirectActionOutcome&, const DirectActionOutcome&) = default;

    static constexpr auto json_description =
        json::record(State == DirectActionState::Succeeded ? "Succeeded" : "Pending",
                     json::field("actionId", &DirectActionOutcome::action_id),
                     json::field("replayed", &DirectActionOutcome::replayed));
};

// The answer of a direct action, told apart by its `state`: {"state":"pending",...} or
// ["pending", actionId, replayed].
using DirectAction = std::variant<DirectActionOutcome<DirectActionState::Succeeded>,
                                  DirectActionOutcome<DirectActionState::Pending>>;

constexpr auto json_description(json::Type<DirectAction>) {
    return json::tagged<DirectAction>(
        "DirectAction", "state",
        json::variant<DirectActionOutcome<DirectActionState::Succeeded>>("succeeded"),
        json::variant<DirectActionOutcome<DirectActionState::Pending>>("pending"));
}

}  // namespace zuvo::app::records
