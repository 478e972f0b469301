/*
 * Makes a fresh private file for one answer and writes the answer's bytes into it. The shared
 * folder, the random subfolder and the file are made in that order, each inside the one before,
 * and a failure at any step ends the creation. The object keeps the open descriptor beside the
 * path, so writes don't look the path up again.
 */
#include "app/google/google_saved_answer.hpp"

#include "app/google/google_api_checks.hpp"
#include "core/text/utf8.hpp"
#include "platform/private_files.hpp"
#include "platform/user_temporary_folder.hpp"

namespace zuvo::app::google {
namespace {

std::unexpected<std::string> not_saved() {
    return std::unexpected(std::string(file_not_saved_text));
}

}  // namespace

std::expected<SavedAnswerFile, std::string> SavedAnswerFile::create(std::string_view requested_name) {
    const auto answers = platform::open_named_temporary_folder(saved_answers_folder_name);
    if (!answers) {
        return not_saved();
    }
    const auto folder = platform::create_folder_with_random_name(*answers, ".tmp", 6);
    if (!folder) {
        return not_saved();
    }
    // The random folder is new for each call, so two answers requested under one name still get
    // separate paths.
    auto path = *folder / google_download_file_name(requested_name);
    auto file = platform::create_private_file(path);
    if (!file) {
        return not_saved();
    }
    return SavedAnswerFile(std::move(path), std::move(*file));
}

std::expected<void, std::string> SavedAnswerFile::write(std::span<const char> bytes) {
    if (!platform::write_all(m_file, std::as_bytes(bytes))) {
        return not_saved();
    }
    return {};
}

std::string SavedAnswerFile::path_text() const {
    return text::replace_invalid_utf8(m_path.string());
}

}  // namespace zuvo::app::google
