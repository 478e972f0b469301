#pragma once

#include <set>
#include <string>

#include <nlohmann/json.hpp>

// Checks of the lists inside a channel kit. Each stops at the first element that fails; an
// empty list passes. `seen` collects the ids (or values) met so far, so that a repeat fails.
namespace zuvo::app::records {

// Every element an object of exactly `id`, `name` and `defaultTemplateId`, all strings: `id` 1
// to 128 bytes of A-Z a-z 0-9 - _ and not repeated; `name` at most 120 characters and not
// blank; `defaultTemplateId` empty or like an `id`.
bool kit_groups_are_valid(const nlohmann::json::array_t& elements, std::set<std::string>& seen);

// Every element a lowercase hyphenated UUID string, none repeated.
bool all_lowercase_uuids(const nlohmann::json::array_t& elements, std::set<std::string>& seen);

}  // namespace zuvo::app::records
