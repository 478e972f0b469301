/*
 * Holds the wording of the terminal errors, so that the code that refuses a request and the tests
 * that compare answers word for word share one constant.
 */
#pragma once

#include <string_view>

namespace zuvo::app::terminal {

inline constexpr std::string_view terminals_unsupported_text = "Local terminals require macOS or Linux";
inline constexpr std::string_view registry_unavailable_text = "Terminal registry unavailable";

inline constexpr std::string_view invalid_channel_uuid_text = "Invalid terminal channel UUID";
inline constexpr std::string_view channel_name_too_long_text = "Terminal channel name is too long";
inline constexpr std::string_view invalid_thread_id_text = "Invalid terminal thread ID";
inline constexpr std::string_view invalid_npub_text = "Invalid terminal public npub";
inline constexpr std::string_view relay_url_too_long_text = "Terminal relay URL is too long";
// For text that does not parse as a URL at all; one that parses but breaks a rule gets
// relay_url_form_text.
inline constexpr std::string_view invalid_relay_url_text = "Invalid terminal relay URL";
inline constexpr std::string_view relay_url_form_text =
    "Terminal relay URL must be a credential-free ws/wss URL";
inline constexpr std::string_view dimensions_text =
    "Terminal dimensions must be 2–500 columns and 1–300 rows";
// The limit counts bytes: 1,048,576 pass and one more is refused.
inline constexpr std::string_view input_too_large_text = "Terminal input exceeds 1 MiB";

// Where this system has live terminals.
inline constexpr std::string_view owner_unknown_text = "Terminal owner is closed or unknown";
// Answered from the moment close_all sets the closed flag, before the owner is looked up.
inline constexpr std::string_view shutting_down_text = "Terminals are shutting down";
inline constexpr std::string_view too_many_terminals_text = "Too many terminals are open";
inline constexpr std::string_view too_many_owners_text = "Too many terminal owners are open";
// Ends in a colon and a space, ready for a cause to follow.
inline constexpr std::string_view could_not_open_text = "Could not open a terminal: ";
inline constexpr std::string_view input_not_read_text = "Terminal is not reading its input";
inline constexpr std::string_view terminal_unknown_text = "Terminal is closed or unknown";

}  // namespace zuvo::app::terminal
