/*
 * Builds and installs what a Linux desktop needs to open the program from a deep link: an optional
 * icon, a desktop entry and the default-handler lines in mimeapps.list. The two text builders are
 * pure functions from a registration to file content. The registering function feeds their results
 * to a writer that first reads what stands at the path, so a repeated run with the same
 * registration writes nothing. Failures travel back as sentences, and the first one ends the
 * registration with earlier files left in place.
 */
#include "platform/shell/desktop_entry.hpp"

#include <optional>
#include <sstream>

#include "platform/atomic_file.hpp"
#include "platform/no_follow.hpp"

namespace zuvo::platform::shell {
namespace {

// Compared with whole lines, so a header with anything after the bracket does not count as this
// section.
constexpr std::string_view default_section = "[Default Applications]";

// One argument of an Exec key: always quoted, with the characters that quoting leaves special
// escaped, then the string escape of the backslash and the field-code escape of "%".
std::string exec_argument(std::string_view argument) {
    std::string quoted = "\"";
    // The first pass escapes for the quoted argument, so "$" becomes "\$". Its result must be
    // complete before the second pass, which has to double these new backslashes too.
    for (const char character : argument) {
        if (character == '"' || character == '`' || character == '$' || character == '\\') {
            quoted += '\\';
        }
        quoted += character;
    }
    quoted += '"';
    std::string escaped;
    // The second pass escapes for the file's string values. A path /opt/a$b, now "/opt/a\$b" in
    // quotes, ends as "/opt/a\\$b", and a directory named 50% is written as 50%%.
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
        // The cast matters where char is signed: bytes of UTF-8 text from 0x80 up would otherwise
        // be negative and count as control characters.
        if (static_cast<unsigned char>(character) < 0x20 || character == 0x7f) {
            return true;
        }
    }
    return false;
}

// The same key serves the entry's MimeType list and the lines of mimeapps.list; the two must match
// for the desktop to connect a scheme with the entry.
std::string handler_key(std::string_view scheme) {
    return "x-scheme-handler/" + std::string(scheme);
}

// Registration files are small; anything larger is not one we should rewrite.
constexpr std::size_t registration_file_limit = 1 << 20;

// What stands at a registration path now: its text, nothing when missing, or the reason it must
// be left alone (a link, something that is not a file, a file that cannot be read).
std::expected<std::optional<std::string>, std::string> current_content(const std::filesystem::path& path) {
    auto opened = open_no_follow(path, OpenPurpose::ReadFile);
    if (!opened) {
        // A missing file is a normal first run, not a failure, and stays distinct from an empty
        // one.
        if (opened.error() == std::errc::no_such_file_or_directory) {
            return std::nullopt;
        }
        if (opened.error() == std::errc::too_many_symbolic_link_levels) {
            return std::unexpected(path.string() + " is a link; it is left as it is");
        }
        return std::unexpected(path.string() + ": " + opened.error().message());
    }
    auto text = read_to_end(*opened, registration_file_limit);
    if (!text) {
        return std::unexpected(path.string() + ": " + text.error().message());
    }
    return std::optional<std::string>(std::move(*text));
}

// Writes the file only when its content changes, and never through or over a link.
std::expected<void, std::string> write_if_changed(const std::filesystem::path& path,
                                                  std::string_view content) {
    auto current = current_content(path);
    if (!current) {
        return std::unexpected(current.error());
    }
    // A missing file compares unequal to any content, even an empty one, so it is still created.
    if (*current == content) {
        return {};
    }
    // An error here is dropped because the write below fails and reports it if the directory is
    // really missing.
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    AtomicWriteOptions options;
    options.permissions = 0644;
    if (auto written = write_file_atomically(path, content, options); !written) {
        return std::unexpected(written.error().message());
    }
    return {};
}

}  // namespace

std::expected<std::string, std::string> desktop_entry_text(const DeepLinkRegistration& registration) {
    const std::string program = registration.program.string();
    // A line break in either value would end its line and let the rest be read as another key, so
    // such values are refused rather than escaped.
    if (has_control_character(program) || has_control_character(registration.product_name)) {
        return std::unexpected("The program's path cannot be written into a desktop entry");
    }
    std::string types;
    for (const std::string& scheme : registration.schemes) {
        types += handler_key(scheme) + ";";
    }
    // The %u stands outside the quoted program and is not doubled, so the launcher replaces it
    // with the link. The Icon line is left out entirely when there is no icon name.
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" +
           registration.product_name + "\nExec=" + exec_argument(program) + " %u\n" +
           (registration.icon_name.empty() ? std::string() : "Icon=" + registration.icon_name + "\n") +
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
    // The "=" is part of the comparison, so for a scheme "zuvo" a line for "zuvo-dev" is not taken
    // as a match.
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
        // Any header ends the section before it, so handler lines under other headers, such as
        // added associations, are kept.
        if (line.starts_with("[")) {
            in_default_section = line == default_section;
        }
        if (in_default_section && is_handler_line(line)) {
            continue;
        }
        result.push_back(line);
        // Old lines are dropped from each default section, but new ones go in only after the first
        // such header. Running this on its own output therefore gives the same text.
        if (line == default_section && !section_found) {
            section_found = true;
            for (const std::string& scheme : registration.schemes) {
                result.push_back(handler_key(scheme) + "=" + registration.desktop_file_name);
            }
        }
    }
    if (!section_found) {
        // A blank line separates the new section from existing text; an empty file starts directly
        // with the header.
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
    // Built before anything is written, so a refused name or path leaves the disk untouched.
    auto entry = desktop_entry_text(registration);
    if (!entry) {
        return std::unexpected(entry.error());
    }
    if (!registration.icon_name.empty() && !registration.icon_png.empty()) {
        const std::string size = std::to_string(registration.icon_size);
        const auto icon = data_home / "icons" / "hicolor" / (size + "x" + size) / "apps" /
                          (registration.icon_name + ".png");
        if (auto written = write_if_changed(icon, registration.icon_png); !written) {
            return std::unexpected("Could not install the icon: " + written.error());
        }
    }
    if (auto written = write_if_changed(data_home / "applications" / registration.desktop_file_name, *entry);
        !written) {
        return std::unexpected("Could not write the desktop entry: " + written.error());
    }
    // The handler list comes last, so it names the entry only once that entry has been written.
    const std::filesystem::path mimeapps = config_home / "mimeapps.list";
    auto before = current_content(mimeapps);
    if (!before) {
        return std::unexpected("Could not register the link handler: " + before.error());
    }
    const std::string updated = with_default_scheme_handlers(before->value_or(""), registration);
    if (auto written = write_if_changed(mimeapps, updated); !written) {
        return std::unexpected("Could not register the link handler: " + written.error());
    }
    return {};
}

}  // namespace zuvo::platform::shell
