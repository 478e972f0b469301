/*
 * Builds JSON arrays of commits, tree entries and membership filters, one object for each input
 * element and in input order. Empty input gives an empty array.
 */
#include "app/records/listing_builders.hpp"

#include <charconv>

namespace zuvo::app::records {
namespace {

constexpr std::uint16_t huddle_membership_kind = 39002;

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view white_space = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(white_space);
    if (first == std::string_view::npos) {
        return {};
    }
    // For "\tab\n" the first kept position is 1 and the last is 2, so the length is 2 - 1 + 1 = 2.
    return text.substr(first, text.find_last_not_of(white_space) - first + 1);
}

std::uint64_t commit_date(std::string_view text) {
    // std::from_chars takes no plus sign, so a single one is removed: "+5" gives 5, while "++5"
    // gives 0.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    std::uint64_t seconds = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // The whole text must be consumed: "12x" stops early and gives 0, as does "-5". A result of 0
    // can therefore mean an unreadable date as well as a real zero.
    if (text.empty() || failure != std::errc{} || end != text.data() + text.size()) {
        return 0;
    }
    return seconds;
}

}  // namespace

nlohmann::json commit_entries_to_json(std::span<const CommitEntry> entries) {
    nlohmann::json::array_t list;
    list.reserve(entries.size());
    for (const CommitEntry& entry : entries) {
        list.push_back({{"hash", trimmed(entry.hash)},
                        {"author", entry.author},
                        {"date", commit_date(entry.date)},
                        {"subject", entry.subject}});
    }
    return list;
}

nlohmann::json tree_entries_to_json(std::span<const TreeEntry> entries) {
    nlohmann::json::array_t list;
    list.reserve(entries.size());
    for (const TreeEntry& entry : entries) {
        list.push_back({{"path", entry.path}, {"hash", entry.hash}, {"size", entry.size}});
    }
    return list;
}

nlohmann::json huddle_membership_filters(std::string_view author, std::span<const std::string> channel_ids) {
    nlohmann::json::array_t filters;
    filters.reserve(channel_ids.size());
    for (const std::string& channel : channel_ids) {
        // The limit of 1 belongs to one filter, so each channel gets its own. The explicit array
        // calls keep a single value inside an array, which bare braces would not guarantee.
        filters.push_back({{"kinds", nlohmann::json::array({huddle_membership_kind})},
                           {"authors", nlohmann::json::array({author})},
                           {"#d", nlohmann::json::array({channel})},
                           {"limit", 1},
                           {"consistency", "strong"}});
    }
    return filters;
}

}  // namespace zuvo::app::records
