/*
 * Judges from the status and the content type alone whether an answer is a sign-in page, so a
 * redirect counts without a look at its headers.
 */
#include "app/relay_admin/admin_response_type.hpp"

#include "core/media/media_response_type.hpp"
#include "core/text/ascii_case.hpp"

namespace zuvo::app::relay_admin {

bool check_admin_response_type(std::uint16_t status, std::span<const platform::net::HttpHeader> headers) {
    if (status >= 300 && status <= 399) {
        return true;
    }
    const auto content_type = platform::net::first_header_value(headers, "content-type");
    if (!content_type || content_type->empty() || !zuvo::media::is_visible_header_text(*content_type)) {
        return false;
    }
    std::string_view value = *content_type;
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
        value.remove_prefix(1);
    }
    // Only the start is compared, so "Text/HTML; charset=utf-8" counts as well.
    return text::lowercase_ascii(value).starts_with("text/html");
}

}  // namespace zuvo::app::relay_admin
