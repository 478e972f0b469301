/*
 * Turns the text git prints for trees, logs and references into plain structs, without running git
 * itself. for_each_piece cuts the text at its separator and each parser judges the pieces on its
 * own, so a malformed piece is skipped rather than failing the whole listing. Pieces and fields
 * are views into the caller's text, and strings are copied only into the results.
 */
#include "app/relay/project_git/repository_listing.hpp"

#include <algorithm>

#include "core/text/decimal_text.hpp"
#include "core/text/utf8.hpp"
#include "core/text/white_space.hpp"

namespace zuvo::app::relay::project_git {
namespace {

bool is_hex_digit(char character) {
    return (character >= '0' && character <= '9') || (character >= 'a' && character <= 'f') ||
           (character >= 'A' && character <= 'F');
}

bool is_hex_text(std::string_view text) {
    // The empty check is needed because all_of holds for an empty range.
    return !text.empty() && std::ranges::all_of(text, is_hex_digit);
}

// The pieces between runs of Unicode white space.
std::vector<std::string_view> white_space_fields(std::string_view text) {
    std::vector<std::string_view> fields;
    const char* const end = text.data() + text.size();
    const char* field_start = nullptr;
    // field_start is null between fields and otherwise marks the first byte of the current one, so
    // a run of several blanks makes no empty fields.
    for (const char* cursor = text.data(); cursor < end;) {
        // A byte that starts no well-formed sequence is a character of its own, never blank.
        const std::size_t length = std::max<std::size_t>(1, text::utf8_sequence_length(cursor, end));
        const std::u32string point = text::decode_utf8_lossy(std::string_view(cursor, length));
        const bool blank = point.size() == 1 && text::is_white_space(point[0]);
        if (blank && field_start != nullptr) {
            fields.emplace_back(field_start, static_cast<std::size_t>(cursor - field_start));
            field_start = nullptr;
        } else if (!blank && field_start == nullptr) {
            field_start = cursor;
        }
        cursor += length;
    }
    if (field_start != nullptr) {
        fields.emplace_back(field_start, static_cast<std::size_t>(end - field_start));
    }
    return fields;
}

// Text with n separators gives n + 1 visits: "a,b," cut at the comma gives "a", "b" and an empty
// piece, and empty text gives one empty piece.
template <typename Visit>
void for_each_piece(std::string_view text, char separator, Visit visit) {
    while (true) {
        const std::size_t at = text.find(separator);
        visit(text.substr(0, at));
        if (at == std::string_view::npos) {
            return;
        }
        text.remove_prefix(at + 1);
    }
}

}  // namespace

std::optional<TreeEntry> parse_tree_entry(std::string_view piece) {
    // The first tab ends the metadata, so the path may itself hold blanks or further tabs: "100644
    // blob ab12    7\tsrc/a b" gives object "ab12", size 7 and path "src/a b".
    const std::size_t tab = piece.find('\t');
    if (tab == std::string_view::npos) {
        return std::nullopt;
    }
    const auto fields = white_space_fields(piece.substr(0, tab));
    if (fields.size() < 4 || fields[1] != "blob" || !is_hex_text(fields[2])) {
        return std::nullopt;
    }
    const auto size = text::parse_plain_decimal(fields[3]);
    if (!size) {
        return std::nullopt;
    }
    return TreeEntry{
        .object = std::string(fields[2]), .path = std::string(piece.substr(tab + 1)), .size = *size};
}

std::vector<TreeEntry> parse_tree_listing(std::string_view listing) {
    std::vector<TreeEntry> entries;
    for_each_piece(listing, '\0', [&](std::string_view piece) {
        // The empty piece after the listing's last NUL has no tab and so adds no entry.
        if (auto entry = parse_tree_entry(piece)) {
            entries.push_back(std::move(*entry));
        }
    });
    return entries;
}

std::vector<CommitSummary> parse_commit_log(std::string_view log) {
    std::vector<std::string_view> pieces;
    for_each_piece(log, '\0', [&](std::string_view piece) { pieces.push_back(piece); });
    std::vector<CommitSummary> commits;
    // Git ends each commit with a newline after its last NUL, so two commits make nine pieces: the
    // loop takes those from 0 and from 4 and leaves the ninth, a lone newline. The same newline
    // stands before the second hash, which is why hashes are trimmed.
    for (std::size_t start = 0; start + 4 <= pieces.size(); start += 4) {
        commits.push_back({.hash = std::string(text::trim_unicode_white_space(pieces[start])),
                           .author = std::string(pieces[start + 1]),
                           .date = text::parse_plain_decimal(pieces[start + 2]).value_or(0),
                           .subject = std::string(pieces[start + 3])});
    }
    return commits;
}

bool lists_sha256_ids(std::string_view listing) {
    bool found = false;
    for_each_piece(listing, '\n', [&](std::string_view line) {
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        const std::string_view field = line.substr(0, line.find('\t'));
        // One matching line is enough. A line such as "ref: refs/heads/main\tHEAD" is passed over,
        // since its first field is not hexadecimal.
        found = found || (field.size() == 64 && is_hex_text(field));
    });
    return found;
}

}  // namespace zuvo::app::relay::project_git
