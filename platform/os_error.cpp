/*
 * Wraps errno numbers as error codes of the system category and turns codes into text for a
 * person.
 */
#include "platform/os_error.hpp"

#include <cerrno>

namespace zuvo::platform {

std::error_code last_os_error() {
    // Call this before anything else can change errno.
    return {errno, std::system_category()};
}

std::error_code os_error_code(int value) {
    return {value, std::system_category()};
}

std::string os_error_text(std::error_code error) {
    // Both categories carry errno numbers here, so the number is worth showing for either.
    if (error.category() != std::system_category() && error.category() != std::generic_category()) {
        return error.message();
    }
    return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

}  // namespace zuvo::platform
