/*
 * Recognises the application's own page origins by whole text, so a port or trailing slash fails.
 */
#include "app/relay/app_local_origin.hpp"

#include <string>

namespace zuvo::app::relay {

bool is_app_local_origin(std::string_view text) {
    const std::string scheme(app_scheme_name);
    return text == scheme + "://localhost" || text == "http://" + scheme + ".localhost";
}

}  // namespace zuvo::app::relay
