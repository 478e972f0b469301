#pragma once

#include <cstdlib>
#include <expected>
#include <string>
#include <string_view>

#include "core/text/utf8.hpp"

// What every plugin document fuzzer checks: a record that reads writes a form that reads back
// to an equal record and is written again to the same bytes; text readers, which are only ever
// given UTF-8, agree with the byte readers on such input.
namespace zuvo::plugin_manager::records::fuzz {

template <class Record, class Read, class Write>
void check_round_trip(const std::expected<Record, std::string>& record, Read&& read, Write&& write) {
    if (!record) {
        return;
    }
    const std::string written = write(*record);
    const auto again = read(written);
    if (!again || !(*again == *record) || write(*again) != written) {
        std::abort();
    }
}

template <class Record>
void check_agreement(const std::expected<Record, std::string>& from_text,
                     const std::expected<Record, std::string>& from_bytes) {
    if (from_text.has_value() != from_bytes.has_value()) {
        std::abort();
    }
    if (from_text ? !(*from_text == *from_bytes) : from_text.error() != from_bytes.error()) {
        std::abort();
    }
}

inline bool is_text(std::string_view input) {
    return text::is_valid_utf8(input);
}

}  // namespace zuvo::plugin_manager::records::fuzz
