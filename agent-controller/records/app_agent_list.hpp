#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "agent-controller/records/app_agent_record.hpp"

namespace zuvo::agent_controller::records {

inline constexpr std::string_view malformed_app_agents_text = "Saved agent identities are malformed";

// A JSON array of `AppAgent` objects, in order. An `adopted` key holding a boolean is dropped
// first; any other key outside the record refuses the whole list.
std::expected<std::vector<AppAgent>, std::string> decode_app_agent_list(nlohmann::json list);

// What `identities.json` held: the current array, or the older {"version": 2, "agents": [...]}
// whose entries lose a `home` equal to their `relay`.
struct IdentitiesFile {
    std::vector<AppAgent> agents;
    bool older_form = false;
};
std::expected<IdentitiesFile, std::string> decode_identities_file(nlohmann::json tree);

// The same two readings from a file's text. A current list without older keys, which nearly every
// read finds, goes straight into records; anything else is parsed first and read as above, so
// both roads give one answer.
std::expected<std::vector<AppAgent>, std::string> decode_app_agent_list_text(std::string_view text);
std::expected<IdentitiesFile, std::string> decode_identities_text(std::string_view text);

// The one list of both files: every entry of `identities.json`, then the entries of
// `memberships.json` that it does not already hold, each joined one taking its name and type from
// the live entry of its home community.
std::vector<AppAgent> merge_app_agent_lists(std::vector<AppAgent> identities,
                                            std::vector<AppAgent> memberships);

// The text of a list file: two-space indentation, no line feed at the end; "[]" when empty.
std::string encode_app_agent_list(const std::vector<AppAgent>& agents);

}  // namespace zuvo::agent_controller::records
