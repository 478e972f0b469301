#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "platform/file_descriptor.hpp"

namespace zuvo::app::google {

inline constexpr std::string_view file_not_saved_text = "The file could not be saved";
inline constexpr std::string_view saved_answers_folder_name = "zuvo-agent-google";

// A file for one saved answer: in a new private folder ".tmp" and six random letters and digits
// inside "zuvo-agent-google" of the temporary folder, a folder used only when it is this user's
// own and nobody else may write into it. The file is new and private and is never reached
// through a link. Every failure is "The file could not be saved"; what was made stays.
class SavedAnswerFile {
public:
    static std::expected<SavedAnswerFile, std::string> create(std::string_view requested_name);

    std::expected<void, std::string> write(std::span<const char> bytes);
    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }
    // The path as text, with U+FFFD for what is not UTF-8.
    [[nodiscard]] std::string path_text() const;

private:
    SavedAnswerFile(std::filesystem::path path, platform::FileDescriptor file)
        : m_path(std::move(path)), m_file(std::move(file)) {}

    std::filesystem::path m_path;
    platform::FileDescriptor m_file;
};

}  // namespace zuvo::app::google
