/*
 * Gives each record a compile-time table, `json_description`, tying JSON keys to members, so the
 * shared reader needs no parsing code per type. A std::optional member may be missing from an
 * answer, while the plain members are expected to be there. None of these tables calls
 * `refuse_unknown_keys()`, so an answer that gains a key still reads. A MemberDetail may hold a
 * Profile, which is read through its own table.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/records/staff_enums.hpp"
#include "core/json/describe.hpp"

// The staff API's feedback, operator, member and event records, read only to confirm an answer's
// shape (the lists and the restriction and community entries are in staff_lists.hpp). Keys,
// identifiers, hosts and moments are texts that nothing here checks.
namespace zuvo::app::records {

// One row of the feedback list: a summary of the body in place of the body.
struct FeedbackSummary {
    std::string id;
    // The two community fields are optional separately: nothing here requires both or neither, so
    // code must test the one it uses.
    std::optional<std::string> community_id;
    std::optional<std::string> community_host;
    std::string submitter_pubkey;
    std::optional<std::string> category;
    std::string body_summary;
    Answered<FeedbackStatus> status;
    std::string received_at;

    // Compares member by member. Moments compare as texts, so one instant written once with Z and
    // once with +00:00 counts as different.
    friend bool operator==(const FeedbackSummary&, const FeedbackSummary&) = default;

    // Has to stay below the fields, because the initializer of a static member can name only
    // members already declared.
    static constexpr auto json_description =
        json::record("FeedbackSummary", json::field("id", &FeedbackSummary::id),
                     json::field("communityId", &FeedbackSummary::community_id),
                     json::field("communityHost", &FeedbackSummary::community_host),
                     json::field("submitterPubkey", &FeedbackSummary::submitter_pubkey),
                     json::field("category", &FeedbackSummary::category),
                     json::field("bodySummary", &FeedbackSummary::body_summary),
                     json::field("status", &FeedbackSummary::status),
                     json::field("receivedAt", &FeedbackSummary::received_at));
};

// The full entry: it has `body` where FeedbackSummary has `body_summary`, and adds the event's id
// and creation moment.
struct Feedback {
    std::string id;
    std::optional<std::string> community_id;
    std::optional<std::string> community_host;
    std::string event_id;
    std::string submitter_pubkey;
    std::optional<std::string> category;
    std::string body;
    // Wrapped in Answered, unlike the plain FeedbackStatus that the SetFeedbackStatus request
    // carries.
    Answered<FeedbackStatus> status;
    std::string event_created_at;
    std::string received_at;

    friend bool operator==(const Feedback&, const Feedback&) = default;

    static constexpr auto json_description = json::record(
        "Feedback", json::field("id", &Feedback::id), json::field("communityId", &Feedback::community_id),
        json::field("communityHost", &Feedback::community_host), json::field("eventId", &Feedback::event_id),
        json::field("submitterPubkey", &Feedback::submitter_pubkey),
        json::field("category", &Feedback::category), json::field("body", &Feedback::body),
        json::field("status", &Feedback::status), json::field("eventCreatedAt", &Feedback::event_created_at),
        json::field("receivedAt", &Feedback::received_at));
};

// A staff member, the role in force and every source of it, in the order given (repeats stay).
struct Operator {
    std::string pubkey;
    Answered<Role> effective_role;
    // Order counts in the comparison too: two operators with the same sources in a different order
    // are unequal.
    std::vector<RoleSource> sources;

    friend bool operator==(const Operator&, const Operator&) = default;

    static constexpr auto json_description = json::record(
        "Operator", json::field("pubkey", &Operator::pubkey),
        json::field("effectiveRole", &Operator::effective_role), json::field("sources", &Operator::sources));
};

// The value under `deleted` is a text, not a flag, so an answer of {"deleted": true} does not have
// this shape.
struct Deleted {
    std::string deleted;

    friend bool operator==(const Deleted&, const Deleted&) = default;

    static constexpr auto json_description =
        json::record("Deleted", json::field("deleted", &Deleted::deleted));
};

// Every field optional: {} is a whole profile.
struct Profile {
    std::optional<std::string> display_name;
    std::optional<std::string> nip05;
    std::optional<std::string> avatar_url;
    std::optional<std::string> about;

    friend bool operator==(const Profile&, const Profile&) = default;

    static constexpr auto json_description = json::record(
        "Profile", json::field("displayName", &Profile::display_name), json::field("nip05", &Profile::nip05),
        json::field("avatarUrl", &Profile::avatar_url), json::field("about", &Profile::about));
};

// `isStaff` may say yes, no or nothing.
struct MemberDetail {
    std::string pubkey;
    // No profile and an empty one stay distinct: without the key this is nullopt, while {} gives a
    // Profile whose four fields are nullopt.
    std::optional<Profile> profile;
    std::optional<CommunityRole> role;
    // The initializer gives a record built in code a definite value; unlike its neighbours, the
    // field is not optional.
    bool banned = false;
    std::optional<std::string> muted_until;
    // Testing the optional itself asks only whether the answer said anything: a stored false still
    // converts to true, so compare the contained value.
    std::optional<bool> is_staff;

    friend bool operator==(const MemberDetail&, const MemberDetail&) = default;

    static constexpr auto json_description = json::record(
        "MemberDetail", json::field("pubkey", &MemberDetail::pubkey),
        json::field("profile", &MemberDetail::profile), json::field("role", &MemberDetail::role),
        json::field("banned", &MemberDetail::banned), json::field("mutedUntil", &MemberDetail::muted_until),
        json::field("isStaff", &MemberDetail::is_staff));
};

struct EventPreview {
    std::string id;
    std::string author_pubkey;
    // Unsigned and 64 bits wide, so it cannot represent a negative kind.
    std::uint64_t kind = 0;
    std::string content;
    std::string created_at;
    std::optional<std::string> deleted_at;
    std::optional<std::string> channel_id;

    friend bool operator==(const EventPreview&, const EventPreview&) = default;

    static constexpr auto json_description = json::record(
        "EventPreview", json::field("id", &EventPreview::id),
        json::field("authorPubkey", &EventPreview::author_pubkey), json::field("kind", &EventPreview::kind),
        json::field("content", &EventPreview::content), json::field("createdAt", &EventPreview::created_at),
        json::field("deletedAt", &EventPreview::deleted_at),
        json::field("channelId", &EventPreview::channel_id));
};

}  // namespace zuvo::app::records
