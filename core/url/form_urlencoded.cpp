#include "core/url/form_urlencoded.hpp"

namespace zuvo::url {
namespace {

bool is_kept(unsigned char byte) {
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
           byte == '*' || byte == '-' || byte == '.' || byte == '_';
}

}  // namespace

std::string form_urlencode(std::string_view value) {
    std::string encoded;
    encoded.reserve(value.size());
    append_form_urlencoded(encoded, value);
    return encoded;
}

void append_form_urlencoded(std::string& encoded, std::string_view value) {
    static constexpr char digits[] = "0123456789ABCDEF";
    for (const char byte : value) {
        const auto code = static_cast<unsigned char>(byte);
        if (is_kept(code)) {
            encoded.push_back(byte);
        } else if (code == ' ') {
            encoded.push_back('+');
        } else {
            encoded.push_back('%');
            encoded.push_back(digits[code >> 4]);
            encoded.push_back(digits[code & 0x0F]);
        }
    }
}

std::string form_urlencode_pairs(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string encoded;
    for (const auto& [name, value] : pairs) {
        if (!encoded.empty()) {
            encoded.push_back('&');
        }
        encoded.append(form_urlencode(name)).push_back('=');
        encoded.append(form_urlencode(value));
    }
    return encoded;
}

}  // namespace zuvo::url
