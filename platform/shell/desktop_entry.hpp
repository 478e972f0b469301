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
    // The icon the desktop shows for the entry, as PNG bytes of `icon_size` pixels a side,
    // installed into the user's icon theme under `icon_name`; none when empty.
    std::string icon_name;
    std::string icon_png;
    int icon_size = 0;
};

// The desktop entry that starts the program with a link of one of the schemes.
std::expected<std::string, std::string> desktop_entry_text(const DeepLinkRegistration& registration);

// `mimeapps_text` with the entry made the default handler of each scheme; other lines stay.
std::string with_default_scheme_handlers(std::string_view mimeapps_text,
                                         const DeepLinkRegistration& registration);

// Writes the desktop entry into `data_home`/applications, installs its icon into
// `data_home`/icons/hicolor, and makes the entry the default handler of the schemes in
// `config_home`/mimeapps.list. Each file is written whole and renamed into place, and only when
// its content changes; a link standing at one of the paths is left as it is and the
// registration fails.
std::expected<void, std::string> register_deep_link_schemes(const DeepLinkRegistration& registration,
                                                            const std::filesystem::path& data_home,
                                                            const std::filesystem::path& config_home);

}  // namespace zuvo::platform::shell
