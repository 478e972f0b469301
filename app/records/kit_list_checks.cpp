/*
 * Checks the group and id lists of a channel kit. Both public checks walk a JSON array, stop at
 * the first bad element and put each accepted id in the caller's set to catch repeats. The set is
 * not cleared here, so values left in it by an earlier call count as repeats.
 */
#include "app/records/kit_list_checks.hpp"

#include <algorithm>
#include <string_view>

#include "core/text/utf8.hpp"
#include "core/text/uuid_text.hpp"
#include "core/text/white_space.hpp"

namespace zuvo::app::records {
namespace {

constexpr std::size_t identifier_byte_limit = 128;
constexpr std::size_t group_name_character_limit = 120;

bool is_identifier_byte(char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
           byte == '-' || byte == '_';
}

bool is_identifier(std::string_view text) {
    return !text.empty() && text.size() <= identifier_byte_limit &&
           std::ranges::all_of(text, is_identifier_byte);
}

// A missing key and a value that is not a string both give null. The pointer refers into the
// object and must not outlive it.
const std::string* text_member(const nlohmann::json::object_t& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : found->second.get_ptr<const std::string*>();
}

bool is_valid_group(const nlohmann::json& element, std::set<std::string>& seen) {
    const auto* object = element.get_ptr<const nlohmann::json::object_t*>();
    // Exactly three members, together with the three lookups below, leave no room for another key.
    if (object == nullptr || object->size() != 3) {
        return false;
    }
    const std::string* id = text_member(*object, "id");
    const std::string* name = text_member(*object, "name");
    const std::string* default_template = text_member(*object, "defaultTemplateId");
    if (id == nullptr || name == nullptr || default_template == nullptr) {
        return false;
    }
    // The insert stands last, so an id enters the set only once the rest of its group has passed.
    // The name is counted in Unicode scalars, so 120 two-byte letters pass at 240 bytes.
    return is_identifier(*id) && text::scalar_count(*name) <= group_name_character_limit &&
           !text::is_blank_text(*name) && (default_template->empty() || is_identifier(*default_template)) &&
           seen.insert(*id).second;
}

}  // namespace

bool kit_groups_are_valid(const nlohmann::json::array_t& elements, std::set<std::string>& seen) {
    return std::ranges::all_of(elements,
                               [&](const nlohmann::json& element) { return is_valid_group(element, seen); });
}

bool all_lowercase_uuids(const nlohmann::json::array_t& elements, std::set<std::string>& seen) {
    return std::ranges::all_of(elements, [&](const nlohmann::json& element) {
        const auto* text = element.get_ptr<const std::string*>();
        return text != nullptr && text::is_lowercase_uuid(*text) && seen.insert(*text).second;
    });
}

}  // namespace zuvo::app::records
