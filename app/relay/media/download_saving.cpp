#include "app/relay/media/download_saving.hpp"

#include "core/text/download_file_name.hpp"
#include "platform/origin_mark.hpp"
#include "platform/staged_file.hpp"

namespace zuvo::app::relay::media {
namespace {

// Hidden from file managers while it is written; never one of the candidate names, which are
// usable file names and so never begin with ".zuvo-download-".
const platform::TemporaryName staging_name = platform::TemporaryName::random(".zuvo-download-", 12, ".part");
constexpr mode_t download_permissions = 0644;

std::string save_failure(const std::error_code& error) {
    return std::string(could_not_save_media_text) + error.message();
}

}  // namespace

std::expected<std::filesystem::path, std::string> save_download_file(const std::filesystem::path& folder,
                                                                     std::string_view name,
                                                                     std::span<const std::byte> bytes,
                                                                     std::optional<std::string_view> origin) {
    // What an earlier download left when its process was killed goes first.
    platform::remove_abandoned_staged_files(folder, staging_name);
    auto staged = platform::StagedFile::write(folder, staging_name, bytes, download_permissions);
    if (!staged) {
        return std::unexpected(save_failure(staged.error()));
    }
    if (origin) {
        // Best effort: a file system without user attributes keeps the file unmarked.
        static_cast<void>(platform::mark_download_origin(staged->path(), *origin));
    }
    for (unsigned index = 0; index < text::download_name_candidates; ++index) {
        std::filesystem::path candidate = folder / text::download_name_candidate(name, index);
        const auto placed = staged->place_if_absent(candidate);
        if (placed) {
            return candidate;
        }
        if (placed.error() != std::errc::file_exists) {
            return std::unexpected(save_failure(placed.error()));
        }
    }
    return std::unexpected(std::string(too_many_files_text));
}

std::string media_download_file_name(std::string_view suggested, const url::Url& media) {
    if (text::is_usable_file_name(suggested)) {
        return std::string(suggested);
    }
    const std::string path = media.pathname();
    return path.substr(path.rfind('/') + 1);
}

}  // namespace zuvo::app::relay::media
