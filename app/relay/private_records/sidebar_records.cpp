#include "app/relay/private_records/sidebar_records.hpp"

#include "app/identity/sidebar_checks.hpp"
#include "app/identity/sidebar_projection.hpp"
#include "core/json/json.hpp"

namespace zuvo::app::relay::private_records {
namespace {

constexpr std::size_t plaintext_bytes = 131'072;

}  // namespace

std::expected<std::string, std::string> sidebar_plaintext(std::string_view coordinate,
                                                          const nlohmann::json& payload) {
    // The coordinate is judged first, so a payload is never looked at under a key it is not for.
    if (!identity::sidebar_preference_key(coordinate)) {
        return std::unexpected(std::string(identity::invalid_sidebar_coordinate_error));
    }
    if (auto checked = identity::check_sidebar_projection(coordinate, payload); !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    std::string plaintext = json::dump(payload);
    if (plaintext.size() > plaintext_bytes) {
        return std::unexpected(std::string(sidebar_plaintext_budget_error));
    }
    return plaintext;
}

}  // namespace zuvo::app::relay::private_records
