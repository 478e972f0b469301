#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/google/google_host.hpp"
#include "app/identity/identity_host.hpp"
#include "app/records/google_requests.hpp"

// The loopback sign-in: Google's link, a listener on 127.0.0.1 for the browser's return, and
// the agent's entry among the host's sign-ins in flight.
namespace zuvo::app::google {

inline constexpr std::string_view sign_in_start_failed_text = "Could not start the Google sign-in";
inline constexpr std::string_view sign_in_expired_text = "The sign-in link expired. Start again.";
inline constexpr std::chrono::seconds sign_in_time_limit{600};
inline constexpr std::chrono::seconds callback_head_time_limit{5};
inline constexpr std::chrono::milliseconds callback_accept_pause{100};

// Where a sign-in runs: its task on `tasks`, the credential store and the identity on `blocking`.
struct SignInExecutors {
    boost::asio::any_io_executor tasks;
    boost::asio::any_io_executor blocking;
};

// Opens the listener, starts the sign-in task, enters it for the agent (cancelling an earlier
// one only now) and answers Google's authorisation URL. A sealed sign-in names its request in
// `seal` and is sealed by the person signed in through `identity`, who must be `owner`.
boost::asio::awaitable<std::expected<std::string, std::string>> google_start_sign_in(
    std::shared_ptr<GoogleHost> host, SignInExecutors executors, std::string agent, std::string owner,
    std::string name, std::optional<records::GoogleSeal> seal,
    std::optional<identity::IdentityHost> identity);

// Removes the agent's sign-in and cancels it; the key is not checked.
void google_cancel_pending_sign_in(const GoogleHost& host, std::string_view agent);

}  // namespace zuvo::app::google
