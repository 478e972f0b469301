#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/json/describe.hpp"

// The lists in which a community relay's staff API answers, and their entries. They are read
// only to confirm an answer's shape; unknown keys are skipped.
namespace zuvo::app::records {

// One member's ban and mute state; the moments are texts as the staff API gives them.
struct Restriction {
    std::string pubkey;
    bool banned = false;
    std::optional<std::string> ban_expires_at;
    std::optional<std::string> ban_reason;
    std::optional<std::string> muted_until;
    std::optional<std::string> mute_reason;
    std::string actor_pubkey;
    std::string updated_at;

    friend bool operator==(const Restriction&, const Restriction&) = default;

    static constexpr auto json_description =
        json::record("Restriction", json::field("pubkey", &Restriction::pubkey),
                     json::field("banned", &Restriction::banned),
                     json::field("banExpiresAt", &Restriction::ban_expires_at),
                     json::field("banReason", &Restriction::ban_reason),
                     json::field("mutedUntil", &Restriction::muted_until),
                     json::field("muteReason", &Restriction::mute_reason),
                     json::field("actorPubkey", &Restriction::actor_pubkey),
                     json::field("updatedAt", &Restriction::updated_at));
};

// A community of the staff API; failures name it "struct Community".
struct StaffCommunity {
    std::string id;
    std::string host;
    std::optional<std::string> icon;

    friend bool operator==(const StaffCommunity&, const StaffCommunity&) = default;

    static constexpr auto json_description =
        json::record("Community", json::field("id", &StaffCommunity::id),
                     json::field("host", &StaffCommunity::host), json::field("icon", &StaffCommunity::icon));
};

struct Member {
    std::string pubkey;
    std::optional<std::string> display_name;
    std::optional<std::string> nip05;
    std::optional<std::string> avatar_url;

    friend bool operator==(const Member&, const Member&) = default;

    static constexpr auto json_description = json::record(
        "Member", json::field("pubkey", &Member::pubkey), json::field("displayName", &Member::display_name),
        json::field("nip05", &Member::nip05), json::field("avatarUrl", &Member::avatar_url));
};

// A page of entries; `nextCursor` is absent (or null) on the last page, but the array form
// still needs its element.
template <class Item>
struct Page {
    std::vector<Item> items;
    std::optional<std::string> next_cursor;

    friend bool operator==(const Page&, const Page&) = default;

    static constexpr auto json_description = json::record("Page", json::field("items", &Page::items),
                                                          json::field("nextCursor", &Page::next_cursor));
};

template <class Item>
struct Items {
    std::vector<Item> items;

    friend bool operator==(const Items&, const Items&) = default;

    static constexpr auto json_description = json::record("Items", json::field("items", &Items::items));
};

}  // namespace zuvo::app::records
