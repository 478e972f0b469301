#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zuvo::text {

// The most names one download tries: the name itself and its variants 1 to 999.
inline constexpr unsigned download_name_candidates = 1000;

// Whether a name can stand as a file name on every desktop the program runs on, Windows the
// strictest: 1 to 255 bytes of UTF-8, not "." or "..", not ending in a space or ".", no reserved
// device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9 before the first "."), no control or
// bidirectional control character and none of " * / : < > ? \ |.
bool is_usable_file_name(std::string_view name);

// A name cut where a number goes in: "report.agent.png" gives "report" and "agent.png",
// "archive.tar.gz" gives "archive.tar" and "gz", "README" and ".profile" have no extension.
struct FileNameParts {
    std::string_view stem;
    std::optional<std::string_view> extension;
};
FileNameParts split_file_name(std::string_view name);

// Candidate `index` for a name (0 to 999): the name itself, then "stem (1).extension" and so on,
// "stem (1)" when there is no extension.
std::string download_name_candidate(std::string_view name, unsigned index);

}  // namespace zuvo::text
