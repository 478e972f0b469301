// The first byte picks the route, the second the 2xx status and the rest is the answer's body
// (none when empty): every answer is judged without a crash, an empty body fits a lifted
// restriction and nothing else, and only a direct action's verdict depends on the status. A list
// taken in pieces (of a length the status picks) gives what parsing the whole body and writing
// its value gives, and refuses what that refuses.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "app/records/staff_request.hpp"
#include "app/relay_admin/staff_answer_shape.hpp"
#include "app/relay_admin/staff_list_answer.hpp"
#include "core/json/parse.hpp"
#include "core/json/writer.hpp"

namespace {

using zuvo::app::records::StaffRequest;

// The list's text as the answer reader writes it while the body arrives in pieces of `step` bytes.
std::optional<std::string> list_in_pieces(zuvo::app::relay_admin::ListElementCheck check,
                                          std::string_view body, std::size_t step) {
    zuvo::app::relay_admin::StaffListAnswer list(check, 0, 0);
    for (std::size_t at = 0; at < body.size(); at += step) {
        list.take(body.substr(at, step));
    }
    return std::move(list).finish();
}

template <std::size_t... Index>
std::array<StaffRequest, sizeof...(Index)> every_staff_route(std::index_sequence<Index...>) {
    return {StaffRequest(std::in_place_index<Index>)...};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace staff_route = zuvo::app::records::staff_route;
    static const auto routes =
        every_staff_route(std::make_index_sequence<std::variant_size_v<StaffRequest>>{});
    if (size < 2) {
        return 0;
    }
    const StaffRequest& request = routes[data[0] % routes.size()];
    const auto status = static_cast<std::uint16_t>(200 + data[1] % 100);
    const std::string_view body(reinterpret_cast<const char*>(data) + 2, size - 2);
    const auto list_check = zuvo::app::relay_admin::staff_list_element_check(request);
    std::optional<std::string> streamed;
    if (list_check) {
        streamed = list_in_pieces(*list_check, body, 1 + data[1] % 16);
    }
    std::optional<nlohmann::json> value;
    if (!body.empty()) {
        auto parsed = zuvo::json::parse(body);
        if (!parsed) {
            if (streamed) {
                std::abort();
            }
            return 0;
        }
        value = std::move(*parsed);
    }
    const bool fits = zuvo::app::relay_admin::decode_staff_response(request, status, value);
    if (list_check && streamed != (fits ? std::optional(zuvo::json::dump(*value)) : std::nullopt)) {
        std::abort();
    }
    const bool is_lift = std::holds_alternative<staff_route::LiftRestriction>(request);
    if (!value && fits != is_lift) {
        std::abort();
    }
    if (value && is_lift && fits) {
        std::abort();
    }
    const bool is_direct = std::holds_alternative<staff_route::DirectAction>(request);
    if (!is_direct &&
        zuvo::app::relay_admin::decode_staff_response(request, 299 - (status - 200), value) != fits) {
        std::abort();
    }
    if (is_direct && fits && status != 200 && status != 202) {
        std::abort();
    }
    return 0;
}
