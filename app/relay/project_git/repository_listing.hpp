#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Readers of git's machine-readable listings, as text already decoded (invalid UTF-8 replaced).
namespace zuvo::app::relay::project_git {

// One file of `ls-tree -r -l -z`.
struct TreeEntry {
    std::string object;
    std::string path;
    std::uint64_t size = 0;

    friend bool operator==(const TreeEntry&, const TreeEntry&) = default;
};

struct CommitSummary {
    std::string hash;
    std::string author;
    std::uint64_t date = 0;
    std::string subject;

    friend bool operator==(const CommitSummary&, const CommitSummary&) = default;
};

// A piece between two NULs: "mode type object size\tpath". Only blobs with a hexadecimal object
// id and a decimal size are entries; trees, submodules and anything malformed give none.
std::optional<TreeEntry> parse_tree_entry(std::string_view piece);

// Every entry of the whole listing, in order.
std::vector<TreeEntry> parse_tree_listing(std::string_view listing);

// The output of `log --format=%H%x00%an%x00%at%x00%s%x00`, four NUL-ended pieces per commit;
// pieces left over at the end are dropped. A date that is not a plain decimal number reads 0.
std::vector<CommitSummary> parse_commit_log(std::string_view log);

// Whether `ls-remote` names its references by 64-digit ids: some line (ending at "\n", a "\r"
// before it dropped) begins with a field of exactly 64 hexadecimal digits up to a tab or the end.
bool lists_sha256_ids(std::string_view listing);

}  // namespace zuvo::app::relay::project_git
