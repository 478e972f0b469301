#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/describe.hpp"
#include "core/json/secret_field.hpp"
#include "core/secret.hpp"

// What the Google sign-in reads: the token endpoint's answer and the credential of a sign-in
// handed over from another device. Both skip unknown keys.
namespace zuvo::app::records {

struct Granted {
    SecretBytes access_token;
    // Seconds of validity.
    std::uint64_t expires_in = 0;
    // Only the first exchange gives one; a refresh leaves it out.
    std::optional<SecretBytes> refresh_token;
    // Empty when the answer leaves it out.
    std::string scope;

    friend bool operator==(const Granted&, const Granted&) = default;

    static constexpr auto json_description =
        json::record("Granted", json::field("access_token", &Granted::access_token),
                     json::field("expires_in", &Granted::expires_in),
                     json::field("refresh_token", &Granted::refresh_token),
                     json::field("scope", &Granted::scope).defaulted());
};

// Who the sign-in was made for (agent, owner and the seal's community and id) and its refresh
// token; the taking over compares the four with its request.
struct Credential {
    std::string agent;
    std::string owner;
    std::string zuvo;
    std::string id;
    SecretBytes refresh;

    friend bool operator==(const Credential&, const Credential&) = default;

    static constexpr auto json_description =
        json::record("Credential", json::field("agent", &Credential::agent),
                     json::field("owner", &Credential::owner), json::field("zuvo", &Credential::zuvo),
                     json::field("id", &Credential::id), json::field("refresh", &Credential::refresh));
};

std::expected<Granted, std::string> read_google_token_answer(std::string_view text);

// The opened credential's text.
std::expected<Credential, std::string> read_google_credential(std::string_view text);

}  // namespace zuvo::app::records
