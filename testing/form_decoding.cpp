/*
 * Decodes one name or value, already split from its pair, in a single pass; a "%" without two
 * hexadecimal digits after it stays as it is.
 */
#include "testing/form_decoding.hpp"

#include <cctype>

namespace zuvo::testing {

std::string form_decoded(std::string_view text) {
    std::string decoded;
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] == '+') {
            decoded.push_back(' ');
        } else if (text[index] == '%' && index + 2 < text.size() &&
                   std::isxdigit(static_cast<unsigned char>(text[index + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(text[index + 2]))) {
            decoded.push_back(
                static_cast<char>(std::stoi(std::string(text.substr(index + 1, 2)), nullptr, 16)));
            // The loop adds one more: in "a%20b" the index goes from 1 to 4, the "b".
            index += 2;
        } else {
            decoded.push_back(text[index]);
        }
    }
    return decoded;
}

}  // namespace zuvo::testing
