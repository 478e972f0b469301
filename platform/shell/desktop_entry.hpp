#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zuvo::platform::shell {

struct DeepLinkRegistration {
    std::string product_name;
    // The file name of the desktop entry, such as "zuvo.desktop".
    std::string desktop_file_name;
    std::filesystem::path program;
    std::vector<std::string> schemes;
};

// The desktop entry that starts the program with a link of one of the schemes.
std::expected<std::string, std::string> desktop_entry_text(const DeepLinkRegistration& registration);

// `mimeapps_text` with the entry made the default handler of each scheme; other lines stay.
std::string with_default_scheme_handlers(std::string_view mimeapps_text,
                                         const DeepLinkRegistration& registration);

// Writes the desktop entry into `data_home`/applications and makes it the default handler of the
// schemes in `config_home`/mimeapps.list, each file written whole and renamed into place.
std::expected<void, std::string> register_deep_link_schemes(const DeepLinkRegistration& registration,
                                                            const std::filesystem::path& data_home,
                                                            const std::filesystem::path& config_home);

}  // namespace zuvo::platform::shell
