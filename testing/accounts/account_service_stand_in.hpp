#pragma once

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/relay/test_relay.hpp"

namespace zuvo::testing {

// One account the stand-in knows.
struct StandInAccount {
    std::string id;
    std::string email;
    std::string password;
    std::string display_name;
    // The key pair as the client sent it, or as the test seeds it; a sign-in answers
    // `answered_secret_key` when set, else `secret_key` (either may be left out).
    std::string public_key;
    std::optional<std::string> secret_key;
    std::optional<std::optional<std::string>> answered_secret_key;
    bool verified = true;
    bool is_operator = false;
    // Community records as the service writes them (host, role, relay_url and maybe name).
    std::vector<nlohmann::json> communities;
};

// What the service mailed to an address to prove it: a link token and a typed code.
struct MailedProof {
    std::string token;
    std::string code;
};

// The account service on loopback: the test relay's HTTPS server and authority with a stateful
// responder behind it. It answers snake_case records, {"error":{"code":...}} and empty bodies
// where no record is expected; every request is recorded by the relay, and replies queued on the
// relay are answered first. Registration keeps the key pair the client sent and mails a proof;
// verification with that proof signs the account in. A forgotten password mails a reset proof,
// and a signed-in account changes its password. Signed-in accounts invite others (the
// invitation's link token is mailed; accepting it makes a verified account with the key pair the
// client sent) and create communities under "<slug>.zuvo.test", the slugs "taken" and "admin"
// being taken and reserved. It checks what the client sends: the body's bytes (compact JSON,
// members in ascending key order; a key request's key pair last) and the headers (nothing beyond
// the framing, Content-Type "application/json" with a body only, and a Bearer token); a request
// that breaks a rule is noted in `faults()` and answered "invalid_request".
class AccountServiceStandIn {
public:
    static std::expected<std::unique_ptr<AccountServiceStandIn>, std::string> start();
    // Behind certificates the caller made, shared with other peers.
    static std::expected<std::unique_ptr<AccountServiceStandIn>, std::string> start(
        const TestCertificates& certificates);
    // On `port` of 127.0.0.1 (0: a free one), as a demo that keeps its address does.
    static std::expected<std::unique_ptr<AccountServiceStandIn>, std::string> start(
        const TestCertificates& certificates, std::uint16_t port);

    // "https://127.0.0.1:<port>", as the build setting would name it.
    std::string origin() const;
    const std::string& certificate_authority_pem() const { return m_relay->certificate_authority_pem(); }
    TestRelay& relay() { return *m_relay; }

    void add_account(StandInAccount account);
    // An invitation as a signed-in member would send it; gives the link token mailed with it.
    std::string add_invitation(std::string email, std::string community, std::string role);
    // The account registered or added under the address, as the service holds it now.
    std::optional<StandInAccount> account(const std::string& email) const;
    // The proof last mailed to the address and not yet used.
    std::optional<MailedProof> mailed_proof(const std::string& email) const;
    // The proof last mailed to the address to reset its password, and not yet used.
    std::optional<MailedProof> mailed_reset_proof(const std::string& email) const;
    // The link token of the invitation last mailed to the address.
    std::optional<std::string> invitation_token(const std::string& email) const;
    // Every account the service holds now.
    std::vector<StandInAccount> accounts() const;
    // The session tokens the stand-in has handed out and not yet seen signed out.
    std::vector<std::string> open_sessions() const;
    // The same, each with the address of its account.
    std::map<std::string, std::string> open_session_accounts() const;
    // A session handed out by an earlier run of the service, open again.
    void reopen_session(const std::string& token, const std::string& email);
    // Called, on the service's thread, with each address and the proof mailed there, as a mail
    // stand-in would show it; `purpose` is "verify" or "reset".
    void on_mail(
        std::function<void(const std::string& email, const MailedProof& proof, std::string_view purpose)>
            listener);
    // Every token it has handed out, in order.
    std::vector<std::string> issued_tokens() const;
    std::vector<std::string> faults() const;

    // Ends a session on the service's side, as an expiry would.
    void expire_session(const std::string& token);

private:
    struct State;
    explicit AccountServiceStandIn(std::unique_ptr<TestRelay> relay);

    std::unique_ptr<TestRelay> m_relay;
    std::shared_ptr<State> m_state;
};

}  // namespace zuvo::testing
