/*
 * Checks what goes into a Google API call and tidies what comes out of it. An address is judged by
 * its parsed parts and returned in that parsed form, so what was checked is what the caller gets.
 * Answer messages and file names are cut between characters, the first counted in characters and
 * the second in bytes.
 */
#include "app/google/google_api_checks.hpp"

#include <array>

#include "app/google/google_settings.hpp"
#include "core/json/parse.hpp"
#include "core/text/control_characters.hpp"
#include "core/text/utf8.hpp"
#include "core/text/white_space.hpp"

namespace zuvo::app::google {
namespace {

bool is_api_path(std::string_view host, std::string_view path) {
    if (host == gmail_api_host) {
        return true;
    }
    if (host != general_api_host) {
        return false;
    }
    // The closing slash matters: "/drive/v3/files" passes, "/drivers" does not.
    return path.starts_with("/drive/") || path.starts_with("/upload/drive/") ||
           path.starts_with("/calendar/");
}

}  // namespace

std::expected<url::Url, std::string> google_api_url_check(std::string_view text) {
    auto parsed = url::Url::parse(text);
    // Parsing has already resolved dot segments and dropped the default port, so "/drive/../x" is
    // judged as "/x", and ":443" passes where ":8443" is refused.
    if (!parsed || parsed->scheme() != "https" || parsed->port_number() || !parsed->username().empty() ||
        !parsed->password().empty() || !is_api_path(parsed->hostname(), parsed->pathname())) {
        return std::unexpected(std::string(not_an_api_address_text));
    }
    return std::move(*parsed);
}

std::expected<void, std::string> google_method_check(std::string_view method) {
    static constexpr std::array<std::string_view, 5> allowed = {"GET", "POST", "PUT", "PATCH", "DELETE"};
    for (std::string_view known : allowed) {
        if (method == known) {
            return {};
        }
    }
    return std::unexpected(std::string(unsupported_method_text));
}

std::string google_error_summary(std::uint16_t status, std::string_view answer) {
    const auto parsed = json::parse(answer);
    if (parsed) {
        const auto pointer = nlohmann::json::json_pointer("/error/message");
        // contains comes first because at throws when the path is missing.
        if (parsed->contains(pointer) && parsed->at(pointer).is_string()) {
            return std::string(text::first_scalars(parsed->at(pointer).get_ref<const std::string&>(),
                                                   error_message_characters));
        }
    }
    return "status " + std::to_string(status);
}

std::string google_download_file_name(std::string_view requested) {
    const std::size_t separator = requested.find_last_of("/\\");
    const std::string_view last =
        separator == std::string_view::npos ? requested : requested.substr(separator + 1);
    std::string kept;
    const char* at = last.data();
    const char* const end = last.data() + last.size();
    while (at < end) {
        // At least one byte is taken even where no valid sequence starts, so the loop always moves
        // on.
        const std::size_t length = std::max<std::size_t>(1, text::utf8_sequence_length(at, end));
        const std::string_view sequence(at, length);
        at += length;
        if (text::has_control_character(sequence)) {
            continue;
        }
        // Stops before a character that would not fit whole: with 199 bytes kept, a two-byte
        // character ends the name at 199.
        if (kept.size() + sequence.size() > file_name_bytes) {
            break;
        }
        kept.append(sequence);
    }
    // White space goes before the dots, so " .env" becomes "env"; a name of dots alone ends up
    // empty and is returned as "file".
    std::string_view name = text::trim_unicode_white_space(kept);
    while (name.starts_with('.')) {
        name.remove_prefix(1);
    }
    return name.empty() ? std::string("file") : std::string(name);
}

}  // namespace zuvo::app::google
