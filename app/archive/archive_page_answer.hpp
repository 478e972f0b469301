#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/archive/archive_pages.hpp"
#include "core/json/describe.hpp"

namespace zuvo::app::archive {

// A "read" as the interface gets it; its keys are in byte order.
struct ArchivePageAnswer {
    std::vector<std::string> agents;
    // The `seq` of the page's last row when the page is full: the cursor of the next page.
    std::optional<std::int64_t> before;
    // The decoded observer objects, each with `receivedAt` in milliseconds.
    std::vector<nlohmann::json> records;
    std::int64_t revision = 0;
    // Rows whose envelope did not read or decode.
    std::uint64_t skipped = 0;

    static constexpr auto json_description =
        json::record("ArchivePage", json::field("agents", &ArchivePageAnswer::agents),
                     json::field("before", &ArchivePageAnswer::before),
                     json::field("records", &ArchivePageAnswer::records),
                     json::field("revision", &ArchivePageAnswer::revision),
                     json::field("skipped", &ArchivePageAnswer::skipped));
};

// Decodes each stored row as an observer event for the viewer within the replay window; a row
// that does not read or decode only counts as skipped, its failure unshown.
ArchivePageAnswer decode_archive_page(std::span<const std::uint8_t> secret_key, std::string_view viewer,
                                      const ArchivePage& page, std::vector<std::string> agents,
                                      std::chrono::system_clock::time_point now);

// The page answer as JSON text.
std::string encode_archive_page(const ArchivePageAnswer& page);

}  // namespace zuvo::app::archive
