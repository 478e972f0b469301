#pragma once

#include <string>
#include <string_view>

namespace zuvo::text {

// Writes every byte for which `keep` is false as '%' and two uppercase hexadecimal digits.
template <class KeepByte>
std::string percent_encode(std::string_view text, KeepByte keep) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (const char byte : text) {
        const auto value = static_cast<unsigned char>(byte);
        if (keep(value)) {
            encoded.push_back(byte);
            continue;
        }
        encoded.push_back('%');
        encoded.push_back(digits[value >> 4]);
        encoded.push_back(digits[value & 0x0F]);
    }
    return encoded;
}

// Percent-encodes a free text so that it can stand inside a ':'-joined identifier: keeps ASCII
// letters, digits and - _ . ! ~ * ' ( ).
std::string percent_encode_kit_text(std::string_view text);

}  // namespace zuvo::text
