// The sign-time rules over any template: the first byte picks the kind, the rest is the content
// on its first line and one tag per further line, fields separated by tabs. No input may crash
// the rules, an accepted kind must be one the table names, and its limit one of the three.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/relay/channels/relay_sign_rules.hpp"

namespace {

constexpr std::uint16_t kinds[] = {5,     9007,  9030,  9031,  9032, 20002, 20003, 22242, 28936, 30175,
                                   30178, 30620, 46020, 40100, 1,    1621,  1630,  1633,  30617, 30621,
                                   0,     45010, 4,     30078, 9002, 41010, 1631,  1632,  9,     7};

std::vector<std::vector<std::string>> tags_of(std::string_view lines) {
    std::vector<std::vector<std::string>> tags;
    while (!lines.empty()) {
        const std::size_t end = lines.find('\n');
        std::string_view line = lines.substr(0, end);
        std::vector<std::string> tag;
        while (true) {
            const std::size_t tab = line.find('\t');
            tag.emplace_back(line.substr(0, tab));
            if (tab == std::string_view::npos) {
                break;
            }
            line.remove_prefix(tab + 1);
        }
        tags.push_back(std::move(tag));
        if (end == std::string_view::npos) {
            break;
        }
        lines.remove_prefix(end + 1);
    }
    return tags;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    zuvo::crypto::EventTemplate event;
    event.kind = kinds[data[0] % std::size(kinds)];
    event.created_at = data[0] & 0x80 ? std::uint64_t{1} << 53 : 1'700'000'000;
    const std::size_t first_line = text.find('\n');
    event.content = std::string(text.substr(0, first_line));
    if (first_line != std::string_view::npos) {
        event.tags = tags_of(text.substr(first_line + 1));
    }
    const auto accepted = zuvo::app::relay::channels::build_relay_sign_event("https://zuvo.example", event);
    const std::size_t limit = zuvo::app::relay::channels::relay_sign_size_limit(event.kind);
    if (limit != 65'536 && limit != 133'118 && limit != 524'272) {
        std::abort();
    }
    if (accepted && (event.kind == 4 || event.kind == 30078 || event.kind == 9002 || event.kind == 41010)) {
        std::abort();
    }
    if (!accepted && accepted.error().empty()) {
        std::abort();
    }
    return 0;
}
