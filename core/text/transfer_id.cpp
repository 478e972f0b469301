/*
 * Judges an id by its length and then byte by byte, with explicit ranges so that neither the
 * locale nor non-ASCII letters can widen the set.
 */
#include "core/text/transfer_id.hpp"

#include <algorithm>

namespace zuvo::text {

bool is_transfer_id(std::string_view text) {
    if (text.empty() || text.size() > longest_transfer_id) {
        return false;
    }
    return std::ranges::all_of(text, [](char character) {
        return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') ||
               (character >= '0' && character <= '9') || character == '-';
    });
}

}  // namespace zuvo::text
