/*
 * Checks the fields of a terminal's context in a fixed order and returns the text of the first
 * rule that is broken, or an empty success. The helpers in the unnamed namespace answer yes or no,
 * and terminal_context_validate turns a no into its text. No state is kept and the context is not
 * changed, so a check can be repeated.
 */
#include "app/terminal/terminal_context_validation.hpp"

#include <algorithm>
#include <string_view>

#include "app/terminal/terminal_texts.hpp"
#include "core/text/control_characters.hpp"
#include "core/text/hex.hpp"
#include "core/text/uuid_text.hpp"
#include "core/url/url.hpp"

namespace zuvo::app::terminal {

namespace {

constexpr std::size_t longest_channel_name = 1024;
constexpr std::size_t longest_relay_url = 2048;
constexpr std::string_view npub_prefix = "npub1";
// Five characters of prefix and 58 of data.
constexpr std::size_t npub_length = 63;
constexpr std::string_view bech32_alphabet = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";

bool is_thread_id(std::string_view text) {
    return text.size() == 64 &&
           std::ranges::all_of(text, [](char character) { return text::hex_digit_value(character) >= 0; });
}

bool has_npub_shape(std::string_view text) {
    return text.size() == npub_length && text.starts_with(npub_prefix) &&
           std::ranges::all_of(text.substr(npub_prefix.size()), [](char character) {
               return bech32_alphabet.find(character) != std::string_view::npos;
           });
}

// An empty query or fragment counts as present, so a URL that ends in a bare ? or # is refused.
bool is_credential_free_socket_url(const url::Url& parsed) {
    return (parsed.scheme() == "ws" || parsed.scheme() == "wss") && parsed.host_record().has_value() &&
           !parsed.hostname().empty() && parsed.username().empty() && parsed.password().empty() &&
           !parsed.query().has_value() && !parsed.fragment().has_value();
}

}  // namespace

std::expected<void, std::string> terminal_context_validate(const records::TerminalContext& context) {
    if (!text::is_uuid_text(context.channel_id)) {
        return std::unexpected(std::string(invalid_channel_uuid_text));
    }
    if (context.channel_name.size() > longest_channel_name) {
        return std::unexpected(std::string(channel_name_too_long_text));
    }
    // An absent thread passes, while an empty one fails on its length.
    if (context.thread_id && !is_thread_id(*context.thread_id)) {
        return std::unexpected(std::string(invalid_thread_id_text));
    }
    if (!has_npub_shape(context.npub)) {
        return std::unexpected(std::string(invalid_npub_text));
    }
    if (context.relay_url.size() > longest_relay_url) {
        return std::unexpected(std::string(relay_url_too_long_text));
    }
    const auto parsed = url::Url::parse(context.relay_url);
    if (!parsed) {
        return std::unexpected(std::string(invalid_relay_url_text));
    }
    // Control characters are sought in the raw text, since URL parsing drops tabs and line breaks
    // and the parsed parts would no longer show them.
    if (!is_credential_free_socket_url(*parsed) || text::has_control_character(context.relay_url)) {
        return std::unexpected(std::string(relay_url_form_text));
    }
    return {};
}

}  // namespace zuvo::app::terminal
