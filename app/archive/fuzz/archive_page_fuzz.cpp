// The page step over stored envelopes of any text: the input's lines are the rows of one page.
// No input may crash it; every row is either decoded or counted as skipped, the cursor is set
// only on a full page, and the answer is written as JSON text.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "app/archive/archive_page_answer.hpp"
#include "core/crypto/keys.hpp"
#include "core/json/parse.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace archive = zuvo::app::archive;
    static const std::vector<std::uint8_t> viewer_secret(32, 1);
    static const std::string viewer = zuvo::crypto::public_key_hex(viewer_secret).value();
    std::string_view input(reinterpret_cast<const char*>(data), size);
    archive::ArchivePage page;
    while (!input.empty() && page.rows.size() < archive::archive_page_rows) {
        const auto end = input.find('\n');
        page.rows.push_back({static_cast<std::int64_t>(page.rows.size()) + 1, 1'900'000'000,
                             std::string(input.substr(0, end))});
        input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    }
    const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'900'000'000));
    const auto answer = archive::decode_archive_page(viewer_secret, viewer, page, {}, now);
    if (answer.records.size() + answer.skipped != page.rows.size() ||
        answer.before.has_value() != (page.rows.size() == archive::archive_page_rows)) {
        std::abort();
    }
    for (const auto& record : answer.records) {
        if (record["receivedAt"] != 1'900'000'000'000 || !record["plaintext"].is_string()) {
            std::abort();
        }
    }
    if (!zuvo::json::parse(archive::encode_archive_page(answer))) {
        std::abort();
    }
    return 0;
}
