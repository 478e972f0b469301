#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <expected>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatch/command_invocation.hpp"
#include "app/dispatch/command_result.hpp"
#include "app/identity/identity_host.hpp"
#include "app/records/relay_command_records.hpp"

namespace zuvo::app::relay::reminders {

// `relay_sign_reminder` (`intent`) and `relay_decode_reminders` (`events`), with `IdentityHost`.
boost::asio::awaitable<dispatch::CommandResult> relay_sign_reminder(dispatch::CommandInvocation invocation);
boost::asio::awaitable<dispatch::CommandResult> relay_decode_reminders(
    dispatch::CommandInvocation invocation);

// The body of `relay_sign_reminder`: the intent is judged on the task, then sealed and signed by
// two identity jobs, so the identity lock is released between them.
boost::asio::awaitable<dispatch::CommandResult> sign_reminder(identity::IdentityHost host,
                                                              boost::asio::any_io_executor blocking,
                                                              records::ReminderIntent intent,
                                                              std::chrono::system_clock::time_point now);

// The body of `relay_decode_reminders`: the batch limits apply before the identity is asked;
// events that are not the person's valid reminders are left out. Blocks past the limits: run it
// on the blocking pool.
std::expected<void, std::string> check_reminder_batch(const std::vector<nlohmann::json>& events);
std::expected<nlohmann::json, std::string> decode_reminders_answer(const identity::IdentityHost& host,
                                                                   const std::vector<nlohmann::json>& events);

}  // namespace zuvo::app::relay::reminders
