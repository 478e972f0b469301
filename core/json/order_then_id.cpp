/*
 * Orders JSON objects for sorting without changing them. Both sides are reduced to an optional
 * order and an id text, and the id decides only when the orders are equal or both absent. Equal
 * keys give false either way round, as a sort requires.
 */
#include "core/json/order_then_id.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "core/text/utf8.hpp"

namespace zuvo::json {

namespace {

// Gives null both for a value that is not an object and for an absent key.
const nlohmann::json* member_of(const nlohmann::json& object, std::string_view key) {
    const auto* members = object.get_ptr<const nlohmann::json::object_t*>();
    if (members == nullptr) {
        return nullptr;
    }
    const auto found = members->find(key);
    return found == members->end() ? nullptr : &found->second;
}

std::optional<std::int64_t> order_of(const nlohmann::json& object) {
    const nlohmann::json* order = member_of(object, "order");
    if (order == nullptr) {
        return std::nullopt;
    }
    // Tested first because is_number_integer is also true for unsigned values, and those above
    // 2^63-1 would turn negative as int64.
    if (order->is_number_unsigned()) {
        const auto value = order->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(value);
    }
    if (order->is_number_integer()) {
        return order->get<std::int64_t>();
    }
    return std::nullopt;
}

// The view points into the object's own string, so it is valid only while that object lives
// unchanged.
std::string_view id_of(const nlohmann::json& object) {
    const nlohmann::json* id = member_of(object, "id");
    if (id == nullptr || !id->is_string()) {
        return {};
    }
    return id->get_ref<const std::string&>();
}

}  // namespace

bool compare_order_then_id(const nlohmann::json& left, const nlohmann::json& right) {
    const auto left_order = order_of(left);
    const auto right_order = order_of(right);
    // Exactly one side has an order, so left comes first only if it is the one without.
    if (left_order.has_value() != right_order.has_value()) {
        return !left_order.has_value();
    }
    if (left_order && *left_order != *right_order) {
        return *left_order < *right_order;
    }
    return text::compare_utf16(id_of(left), id_of(right)) < 0;
}

}  // namespace zuvo::json
