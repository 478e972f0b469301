#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/google/google_host.hpp"
#include "app/google/pending_sign_ins.hpp"
#include "app/identity/identity_host.hpp"
#include "app/records/google_requests.hpp"

namespace zuvo::app::google {

inline constexpr std::string_view scopes_missing_text =
    "Google did not grant Gmail, Drive and Calendar access. Tick every box on Google's consent screen and "
    "try again.";
inline constexpr std::string_view no_lasting_access_text = "Google gave no lasting access. Try again.";

// One sign-in, shared read-only by its task and every connection it serves, but for the flag
// that the first callback with the right state takes.
struct SignInContext {
    GoogleClientSettings client;
    std::string agent;
    std::string owner;
    std::string name;
    // "http://127.0.0.1:<port>", no trailing slash.
    std::string redirect_uri;
    std::string state;
    SecretBytes verifier;
    std::shared_ptr<GoogleHost> host;
    // Present for a sign-in handed over to the computer that runs the agent, with the person
    // signed in here, who seals it.
    std::optional<records::GoogleSeal> seal;
    std::optional<identity::IdentityHost> identity;
    boost::asio::any_io_executor blocking;
    std::atomic<bool> used{false};
};

// What one request on the listener is answered, and the sign-in's outcome when it ends it.
struct CallbackAnswer {
    std::uint16_t status = 404;
    std::string page;
    std::optional<SignInOutcome> outcome;
};

// One request: its method and its target (path and query) as the request line gives them.
boost::asio::awaitable<CallbackAnswer> google_sign_in_callback(std::shared_ptr<SignInContext> context,
                                                               std::string method, std::string target);

// Whether the granted scope text holds the Gmail, Drive and Calendar scopes.
bool grants_every_scope(std::string_view granted);

}  // namespace zuvo::app::google
