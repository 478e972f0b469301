/*
 * Picks tags out of a JSON array by their leading strings, passing over entries of other shapes.
 * The returned pointers refer to elements of the caller's array, so they must not be used after it
 * is changed or destroyed.
 */
#include "app/relay/client/tags/json_tag_collectors.hpp"

namespace zuvo::app::relay {

namespace {

bool element_is_string(const nlohmann::json& tag, std::size_t index, std::string_view text) {
    // Each test guards the next: indexing a const array past its end is undefined, and get_ref
    // throws when the element is not a string.
    return tag.is_array() && tag.size() > index && tag[index].is_string() &&
           tag[index].get_ref<const std::string&>() == text;
}

}  // namespace

std::vector<const nlohmann::json*> collect_d_tags(const nlohmann::json::array_t& tags) {
    std::vector<const nlohmann::json*> collected;
    for (const nlohmann::json& tag : tags) {
        if (element_is_string(tag, 0, "d")) {
            collected.push_back(&tag);
        }
    }
    return collected;
}

std::vector<const nlohmann::json*> find_read_state_tag(const nlohmann::json::array_t& tags) {
    std::vector<const nlohmann::json*> collected;
    for (const nlohmann::json& tag : tags) {
        if (element_is_string(tag, 0, "t") && element_is_string(tag, 1, "read-state")) {
            collected.push_back(&tag);
        }
    }
    return collected;
}

}  // namespace zuvo::app::relay
