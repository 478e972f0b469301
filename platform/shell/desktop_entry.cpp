#include "platform/shell/desktop_entry.hpp"

#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/atomic_file.hpp"

namespace zuvo::platform::shell {
namespace {

constexpr std::string_view default_section = "[Default Applications]";

// One argument of an Exec key: always quoted, with the characters that quoting leaves special
// escaped, then the string escape of the backslash and the field-code escape of "%".
std::string exec_argument(std::string_view argument) {
    std::string quoted = "\"";
    for (const char character : argument) {
        if (character == '"' || character == '`' || character == '$' || character == '\\') {
            quoted += '\\';
        }
        quoted += character;
    }
    quoted += '"';
    std::string escaped;
    for (const char character : quoted) {
        if (character == '\\') {
            escaped += "\\\\";
        } else if (character == '%') {
            escaped += "%%";
        } else {
            escaped += character;
        }
    }
    return escaped;
}

bool has_control_character(std::string_view text) {
    for (const char character : text) {
        if (static_cast<unsigned char>(character) < 0x20 || character == 0x7f) {
            return true;
        }
    }
    return false;
}

std::string handler_key(std::string_view scheme) {
    return "x-scheme-handler/" + std::string(scheme);
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream input(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>());
}

}  // namespace

std::expected<std::string, std::string> desktop_entry_text(const DeepLinkRegistration& registration) {
    const std::string program = registration.program.string();
    if (has_control_character(program) || has_control_character(registration.product_name)) {
        return std::unexpected("The program's path cannot be written into a desktop entry");
    }
    std::string types;
    for (const std::string& scheme : registration.schemes) {
        types += handler_key(scheme) + ";";
    }
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" +
           registration.product_name + "\nExec=" + exec_argument(program) +
           " %u\n"
           "Terminal=false\n"
           "Categories=Network;Chat;\n"
           "MimeType=" +
           types + "\n";
}

std::string with_default_scheme_handlers(std::string_view mimeapps_text,
                                         const DeepLinkRegistration& registration) {
    std::vector<std::string> lines;
    std::istringstream input{std::string(mimeapps_text)};
    for (std::string line; std::getline(input, line);) {
        lines.push_back(line);
    }
    auto is_handler_line = [&](const std::string& line) {
        for (const std::string& scheme : registration.schemes) {
            if (line.starts_with(handler_key(scheme) + "=")) {
                return true;
            }
        }
        return false;
    };
    std::vector<std::string> result;
    bool in_default_section = false;
    bool section_found = false;
    for (const std::string& line : lines) {
        if (line.starts_with("[")) {
            in_default_section = line == default_section;
        }
        if (in_default_section && is_handler_line(line)) {
            continue;
        }
        result.push_back(line);
        if (line == default_section && !section_found) {
            section_found = true;
            for (const std::string& scheme : registration.schemes) {
                result.push_back(handler_key(scheme) + "=" + registration.desktop_file_name);
            }
        }
    }
    if (!section_found) {
        if (!result.empty() && !result.back().empty()) {
            result.emplace_back();
        }
        result.emplace_back(default_section);
        for (const std::string& scheme : registration.schemes) {
            result.push_back(handler_key(scheme) + "=" + registration.desktop_file_name);
        }
    }
    std::string text;
    for (const std::string& line : result) {
        text += line + "\n";
    }
    return text;
}

std::expected<void, std::string> register_deep_link_schemes(const DeepLinkRegistration& registration,
                                                            const std::filesystem::path& data_home,
                                                            const std::filesystem::path& config_home) {
    auto entry = desktop_entry_text(registration);
    if (!entry) {
        return std::unexpected(entry.error());
    }
    std::error_code error;
    const std::filesystem::path applications = data_home / "applications";
    std::filesystem::create_directories(applications, error);
    std::filesystem::create_directories(config_home, error);
    AtomicWriteOptions options;
    options.permissions = 0644;
    if (auto written = write_file_atomically(applications / registration.desktop_file_name, *entry, options);
        !written) {
        return std::unexpected("Could not write the desktop entry: " + written.error().message());
    }
    const std::filesystem::path mimeapps = config_home / "mimeapps.list";
    const std::string updated = with_default_scheme_handlers(read_file(mimeapps), registration);
    if (auto written = write_file_atomically(mimeapps, updated, options); !written) {
        return std::unexpected("Could not register the link handler: " + written.error().message());
    }
    return {};
}

}  // namespace zuvo::platform::shell
