#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/json/describe.hpp"

namespace zuvo::app::records {

// The Google account connected to a hosted agent. Also its stored form: reading skips unknown
// keys and lets `broken` and `sealed` be left out (in the array form, cut off at the end).
struct GoogleAccount {
    std::string email;
    std::string owner;
    std::uint64_t connected_at = 0;
    bool broken = false;
    std::optional<std::string> sealed;

    friend bool operator==(const GoogleAccount&, const GoogleAccount&) = default;

    static constexpr auto json_description = json::record(
        "Account", json::field("email", &GoogleAccount::email), json::field("owner", &GoogleAccount::owner),
        json::field("connectedAt", &GoogleAccount::connected_at),
        json::field("broken", &GoogleAccount::broken).defaulted(),
        json::field("sealed", &GoogleAccount::sealed).defaulted().omitted_when_absent());
};

struct GoogleStatus {
    bool configured = false;
    std::optional<GoogleAccount> account;

    friend bool operator==(const GoogleStatus&, const GoogleStatus&) = default;

    static constexpr auto json_description =
        json::record("GoogleStatus", json::field("configured", &GoogleStatus::configured),
                     json::field("account", &GoogleStatus::account));
};

// The answer of a Google API call: the answer's JSON as given, or, when it was saved to a
// file, also the file's path and size.
struct GoogleRequestResult {
    nlohmann::json body;
    std::optional<std::string> path;
    std::optional<std::uint64_t> size;

    friend bool operator==(const GoogleRequestResult&, const GoogleRequestResult&) = default;

    static constexpr auto json_description =
        json::record("GoogleRequestResult", json::field("body", &GoogleRequestResult::body),
                     json::field("path", &GoogleRequestResult::path).omitted_when_absent(),
                     json::field("size", &GoogleRequestResult::size).omitted_when_absent());
};

std::string encode_google_account(const GoogleAccount& account);
// The answer of a completed connection: the account record alone.
std::string encode_google_connection(const GoogleAccount& account);
std::string encode_google_status(const GoogleStatus& status);
std::string encode_google_response(const GoogleRequestResult& result);

}  // namespace zuvo::app::records
