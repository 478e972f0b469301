#include "app/relay_admin/admin_url.hpp"

#include "core/url/form_urlencoded.hpp"

namespace zuvo::app::relay_admin {

std::expected<url::Url, std::string> build_admin_url(const url::Url& origin, std::string_view path,
                                                     const QueryPairs& query) {
    std::string reference(admin_api_prefix);
    reference.append(path);
    if (!query.empty()) {
        // The form encoding leaves only bytes that the URL parser keeps as they are.
        reference.push_back('?');
        reference.append(url::form_urlencode_pairs(url::FormPairs(query.begin(), query.end())));
    }
    auto joined = origin.join(reference);
    if (!joined) {
        return std::unexpected(std::string(invalid_admin_path_text));
    }
    return std::move(*joined);
}

}  // namespace zuvo::app::relay_admin
