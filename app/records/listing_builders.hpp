#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// JSON lists built from what a repository read and a huddle join produce. They are free JSON
// values, so their objects are written with the keys in ascending byte order.
namespace zuvo::app::records {

// A commit as a repository read gives it; the date is the author time in seconds, as text.
struct CommitEntry {
    std::string hash;
    std::string author;
    std::string date;
    std::string subject;
};

struct TreeEntry {
    std::string path;
    std::string hash;
    std::uint64_t size = 0;
};

// {hash (trimmed), author, date, subject}; a date that is not an unsigned decimal number (an
// optional leading "+" allowed) or does not fit 64 bits is 0.
nlohmann::json commit_entries_to_json(std::span<const CommitEntry> entries);

// {path, hash, size}.
nlohmann::json tree_entries_to_json(std::span<const TreeEntry> entries);

// One filter per channel for the author's latest membership record of that channel.
nlohmann::json huddle_membership_filters(std::string_view author, std::span<const std::string> channel_ids);

}  // namespace zuvo::app::records
