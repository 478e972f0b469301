#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testing/relay/test_relay.hpp"

namespace zuvo::testing {

// Google's token, revocation and API endpoints on loopback: the test relay's HTTPS server behind
// a certificate that also names Google's hosts, so a client that connects those hosts to it
// (`connect_to()`) keeps Google's URLs. It knows refresh tokens, hands out access tokens
// "access-1", "access-2", ... and checks what the client sends, noting every break in
// `faults()`:
// - everywhere: no header beyond Host, Content-Length, Content-Type, Authorization and
//   X-Upload-Content-Type (so no Accept and no User-Agent);
// - the token endpoint: Content-Type "application/x-www-form-urlencoded" and exactly the form
//   grant_type=refresh_token, refresh_token, client_id, client_secret, in that order, with the
//   client it was started with; an unknown refresh token is answered 400 "invalid_grant";
// - the revocation endpoint: the same Content-Type and the single field `token`;
// - every other request: a Bearer access token that it handed out and that is not stale (a
//   stale or unknown one is answered 401), then {"method":…,"target":…} unless a reply is queued.
// Replies queued on the relay come first and are checked by nobody.
//
// It also plays the person's browser at the authorisation endpoint: `approve` checks the link a
// sign-in opens and answers the address the browser is sent back to, with a code that its
// authorization-code grant exchanges once, for the PKCE verifier of the link's challenge, the
// same redirect URI and client.
class GoogleStandIn {
public:
    // What the person grants at the consent screen.
    struct Approval {
        std::string email = "ada@example.com";
        std::string scope =
            "openid https://www.googleapis.com/auth/gmail.modify "
            "https://www.googleapis.com/auth/drive https://www.googleapis.com/auth/calendar";
        bool lasting = true;
    };

    static std::expected<std::unique_ptr<GoogleStandIn>, std::string> start(
        std::vector<std::string> host_names, std::string client_id, std::string client_secret);

    // "<host>:443:127.0.0.1:<port>" for every host name.
    std::vector<std::string> connect_to() const;
    const std::string& certificate_authority_pem() const { return m_relay->certificate_authority_pem(); }
    TestRelay& relay() { return *m_relay; }

    void add_refresh_token(std::string token);
    // What the next grants say of their lifetime; 3600 at first.
    void set_expires_in(std::uint64_t seconds);
    // Every access token handed out so far is refused from now on.
    void make_access_tokens_stale();

    // The callback address for the link, with its state and a fresh code; none (and a fault)
    // when the link is not as a sign-in must make it.
    std::optional<std::string> approve(std::string_view url, const Approval& approval);
    std::optional<std::string> approve(std::string_view url) { return approve(url, Approval{}); }
    // An access token that the user-information endpoint answers for with the address.
    void add_access_token(std::string token, std::string email);
    // What the next refresh answers carry beside the access token: a refresh token of its own.
    void set_refresh_answer_token(std::string token);

    std::size_t refreshes() const;
    std::size_t code_exchanges() const;
    std::vector<std::string> revoked_tokens() const;
    std::vector<std::string> faults() const;

private:
    struct State;
    GoogleStandIn(std::unique_ptr<TestRelay> relay, std::vector<std::string> host_names,
                  std::string client_id, std::string client_secret);

    std::unique_ptr<TestRelay> m_relay;
    std::vector<std::string> m_host_names;
    std::shared_ptr<State> m_state;
};

}  // namespace zuvo::testing
