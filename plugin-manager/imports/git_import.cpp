/*
 * Previews the plugins in a remote git repository without checking its files out. The address and
 * reference are checked, a shallow clone goes into a scratch folder, and git's tree listing
 * becomes a map from paths to blob objects. Marker files in that map give the folder prefixes, and
 * each prefix is then classified as a signed pair, loose files or an unbuilt plugin, with contents
 * read from blobs as needed. One context carries the clock, deadline, folder and authorization
 * through these git calls, so it must be complete before the clone starts.
 */
#include "plugin-manager/imports/git_import.hpp"

#include <algorithm>
#include <set>

#include "core/expected_macros.hpp"
#include "core/text/utf8.hpp"
#include "core/text/white_space.hpp"
#include "platform/clock.hpp"
#include "plugin-manager/imports/plugin_folder_files.hpp"
#include "plugin-manager/imports/plugin_folder_release.hpp"
#include "plugin-manager/imports/repository_tree.hpp"
#include "plugin-manager/imports/repository_url.hpp"
#include "plugin-manager/imports/scratch_folder.hpp"
#include "plugin-manager/lib/manifest_validation.hpp"
#include "plugin-manager/lib/plugin_home.hpp"
#include "plugin-manager/lib/registry_store.hpp"
#include "plugin-manager/lib/utf8_error_text.hpp"
#include "plugin-manager/records/plugin_documents.hpp"

namespace zuvo::plugin_manager {
namespace {

// These three numbers are the output limits handed to run_import_git for the clone, the commit
// lookup and the tree listing.
constexpr std::size_t clone_output_limit = 8'388'608;
constexpr std::size_t rev_parse_output_limit = 1'024;
constexpr std::size_t ls_tree_output_limit = 2'097'152;

std::expected<std::string, std::string> check_reference(std::string_view reference) {
    const auto trimmed = text::trim_unicode_white_space(reference);
    const bool allowed = std::all_of(trimmed.begin(), trimmed.end(), [](char byte) {
        return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
               byte == '.' || byte == '_' || byte == '/' || byte == '-';
    });
    // An empty reference passes, since all_of holds for no characters, and later means that no
    // branch is named. "release/1.2" passes; "-x" is refused because git could read a leading dash
    // as an option.
    if (trimmed.size() > repository_reference_limit || trimmed.starts_with('-') || !allowed) {
        return std::unexpected(std::string(invalid_reference_text));
    }
    return std::string(trimmed);
}

std::expected<void, std::string> check_authorization(std::string_view token) {
    const bool allowed = std::all_of(token.begin(), token.end(), [](char byte) {
        return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
               byte == '+' || byte == '/' || byte == '=';
    });
    // Unlike a reference, an empty token is refused: a caller without authorization passes no
    // value at all. The token is not trimmed, so a space or line break around it fails too.
    if (token.empty() || token.size() > repository_authorization_limit || !allowed) {
        return std::unexpected(std::string(invalid_authorization_text));
    }
    return {};
}

// "plugins/a/" becomes "plugins/a". The repository's top folder has the empty prefix, where
// nothing is found, and becomes ".".
std::string folder_path_text(const std::string& prefix) {
    const auto end = prefix.find_last_not_of('/');
    return end == std::string::npos ? "." : prefix.substr(0, end + 1);
}

// Compares whole path parts at any depth: "x/target/y/" is passed over, "targets/" is not. Names
// with a leading dot are not tested here, unlike in the folder scan.
bool is_passed_over(const std::string& prefix) {
    std::size_t start = 0;
    while (start < prefix.size()) {
        // The min turns a missing slash into the end of the text, so a last part without a slash
        // is still compared and the loop then ends.
        const auto slash = std::min(prefix.find('/', start), prefix.size());
        const auto piece = std::string_view(prefix).substr(start, slash - start);
        if (piece == "node_modules" || piece == "target") {
            return true;
        }
        start = slash + 1;
    }
    return false;
}

// A view of one folder in the tree, found by joining prefix and file name. The prefix must be
// empty or end with "/": "plugins/a/" and "manifest.json" give the key. Context and tree are held
// by reference and must outlive it.
class RepositoryFolder {
public:
    RepositoryFolder(const GitRunContext& context, const RepositoryTree& tree, std::string prefix)
        : m_context(context), m_tree(tree), m_prefix(std::move(prefix)) {}

    [[nodiscard]] bool has(std::string_view name) const { return m_tree.blobs.contains(key(name)); }
    [[nodiscard]] bool is_link(std::string_view name) const { return m_tree.links.contains(key(name)); }

    // The name must be present, because at throws std::out_of_range for an unknown key. Callers
    // test has first or use read_if_present; object has the same precondition.
    std::expected<std::string, std::string> read(std::string_view name, std::size_t limit) const {
        return read_import_blob(m_context, m_tree.blobs.at(key(name)), limit);
    }
    std::expected<std::optional<std::string>, std::string> read_if_present(std::string_view name,
                                                                           std::size_t limit) const {
        if (!has(name)) {
            return std::nullopt;
        }
        ZUVO_ASSIGN_OR_RETURN(auto bytes, read(name, limit));
        return std::optional(std::move(bytes));
    }
    [[nodiscard]] const std::string& object(std::string_view name) const {
        return m_tree.blobs.at(key(name));
    }

private:
    [[nodiscard]] std::string key(std::string_view name) const { return m_prefix + std::string(name); }

    const GitRunContext& m_context;
    const RepositoryTree& m_tree;
    std::string m_prefix;
};

std::expected<PluginRelease, std::string> read_signed_pair(const RepositoryFolder& folder) {
    // Either file is enough for the folder to be treated as a pair, so a missing half is reported
    // here before at could throw.
    if (!folder.has(artifact_file_name) || !folder.has(signature_file_name)) {
        return std::unexpected(std::string(incomplete_release_pair_text));
    }
    ZUVO_ASSIGN_OR_RETURN(auto artifact, folder.read(artifact_file_name, plugin_file_size_limit));
    ZUVO_ASSIGN_OR_RETURN(const auto signature, folder.read(signature_file_name, plugin_file_size_limit));
    ZUVO_ASSIGN_OR_RETURN(auto event, records::parse_release_event_bytes(signature));
    return PluginRelease{std::move(artifact), std::move(event)};
}

std::expected<std::string, std::string> read_text_blob(const RepositoryFolder& folder,
                                                       std::string_view name) {
    ZUVO_ASSIGN_OR_RETURN(auto bytes, folder.read(name, plugin_file_size_limit));
    if (!text::is_valid_utf8(bytes)) {
        return std::unexpected(std::string(name) + " must be UTF-8");
    }
    return bytes;
}

// Relies on handle_repository_folder having found both the manifest and the module among the
// blobs.
std::expected<PluginRelease, std::string> read_loose_files(const GitRunContext& context,
                                                           const RepositoryFolder& folder) {
    // has looks at blobs only, so without this check a linked readme or icon would count as absent
    // and be left out without a word. It runs before any content is read.
    for (const auto name : {readme_file_name, icon_png_file_name, icon_jpg_file_name}) {
        if (folder.is_link(name)) {
            return std::unexpected(std::string(name) + " must be a regular file, not a symbolic link");
        }
    }
    ZUVO_ASSIGN_OR_RETURN(auto manifest, read_text_blob(folder, manifest_file_name));
    ZUVO_ASSIGN_OR_RETURN(auto module, read_text_blob(folder, module_file_name));
    std::optional<std::string> readme;
    if (folder.has(readme_file_name)) {
        // Stays empty when there is no readme, so the validation can tell an absent readme from an
        // empty one.
        ZUVO_ASSIGN_OR_RETURN(readme, decode_repository_readme(context, folder.object(readme_file_name)));
    }
    ZUVO_ASSIGN_OR_RETURN(auto icon_png, folder.read_if_present(icon_png_file_name, plugin_icon_file_limit));
    ZUVO_ASSIGN_OR_RETURN(auto icon_jpg, folder.read_if_present(icon_jpg_file_name, plugin_icon_file_limit));
    ZUVO_ASSIGN_OR_RETURN(auto artifact,
                          validate_plugin_artifact(std::move(manifest), std::move(module), std::move(readme),
                                                   std::move(icon_png), std::move(icon_jpg)));
    // Loose files come without a release event, unlike the pair from read_signed_pair.
    return PluginRelease{std::move(artifact), std::nullopt};
}

std::expected<void, std::string> handle_repository_folder(ImportPreview& preview,
                                                          const GitRunContext& context,
                                                          const RepositoryTree& tree,
                                                          const std::string& prefix) {
    if (is_passed_over(prefix)) {
        return {};
    }
    const RepositoryFolder folder(context, tree, prefix);
    const auto path_text = folder_path_text(prefix);
    // Tested first, so a folder holding both pair files and loose files is read as a pair, and a
    // broken pair does not fall back to the loose files.
    if (folder.has(artifact_file_name) || folder.has(signature_file_name)) {
        return add_import_candidate(preview, path_text, read_signed_pair(folder));
    }
    if (!folder.has(manifest_file_name)) {
        return {};
    }
    if (!folder.has(module_file_name)) {
        // A linked module is entered as a failed candidate, while one that is simply absent is
        // recorded as unbuilt with what its manifest says.
        if (folder.is_link(module_file_name)) {
            return add_import_candidate(preview, path_text,
                                        std::unexpected(std::string(unbuilt_repository_plugin_text)));
        }
        // A read or UTF-8 failure is handed on in place of the manifest, so it does not end the
        // import here.
        auto manifest = folder.read(manifest_file_name, plugin_file_size_limit);
        if (manifest) {
            manifest = decode_repository_manifest(std::move(*manifest));
        }
        record_unbuilt_manifest(preview, path_text, std::move(manifest),
                                std::string(unbuilt_repository_plugin_text));
        return {};
    }
    return add_import_candidate(preview, path_text, read_loose_files(context, folder));
}

}  // namespace

std::expected<ImportPreview, std::string> import_git_repository(
    std::string_view repository, std::string_view reference, const std::optional<std::string>& authorization,
    const GitImportSettings& settings) {
    // Address and reference are checked before the scratch folder is made, so bad input leaves
    // nothing to remove.
    ZUVO_ASSIGN_OR_RETURN(const auto url, check_repository_url(repository));
    ZUVO_ASSIGN_OR_RETURN(const auto checked_reference, check_reference(reference));
    ZUVO_ASSIGN_OR_RETURN(const auto folder, ScratchFolder::create("zuvo-git-"));
    const platform::SteadyClock steady_clock;
    GitRunContext context;
    // The context may point to the local steady_clock, so it must not outlive this call.
    context.clock = settings.clock != nullptr ? settings.clock : &steady_clock;
    // One fixed end time covers the clone, the listing and the later blob reads together; no step
    // gets a fresh allowance.
    context.deadline = context.clock->now() + git_import_time_limit;
    context.folder = folder.path();
    context.options = settings.runner;
    if (authorization) {
        ZUVO_RETURN_IF_ERROR(check_authorization(*authorization));
        // The token is stored with the checked address it belongs to, not with the text the caller
        // typed.
        context.authorization = GitAuthorization{url, SecretBytes(std::string_view(*authorization))};
    }

    // Fetches one commit of one branch and leaves its files in git's object store, so no link or
    // file of the repository appears in a working folder. The bare --template= keeps git from
    // copying its template folder, hooks included.
    std::vector<std::string> clone = {"clone",     "--depth=1",     "--single-branch",
                                      "--no-tags", "--no-checkout", "--template="};
    // Without --branch, git takes the branch that the remote's HEAD points to.
    if (!checked_reference.empty()) {
        clone.insert(clone.end(), {"--branch", checked_reference});
    }
    // The "--" ends the options, so the address can only be read as an address. The later commands
    // find the clone by the name "repository".
    clone.insert(clone.end(), {"--", url, "repository"});
    ZUVO_RETURN_IF_ERROR(run_import_git(context, clone, clone_output_limit));
    ZUVO_ASSIGN_OR_RETURN(auto head_output, run_import_git(context, {"-C", "repository", "rev-parse", "HEAD"},
                                                           rev_parse_output_limit));
    ZUVO_ASSIGN_OR_RETURN(const auto head_text, utf8_text(std::move(head_output)));
    // rev-parse ends its output with a line feed, which must not become part of the commit.
    const auto commit = std::string(text::trim_unicode_white_space(head_text));
    // -r lists files in subfolders with their full paths, and -z separates records by NUL and
    // leaves unusual names unquoted, which parse_repository_tree relies on.
    ZUVO_ASSIGN_OR_RETURN(
        const auto listing,
        run_import_git(context, {"-C", "repository", "ls-tree", "-rz", "--full-tree", "HEAD"},
                       ls_tree_output_limit));
    ZUVO_ASSIGN_OR_RETURN(const auto tree, parse_repository_tree(listing));
    ZUVO_ASSIGN_OR_RETURN(auto preview, new_import_preview(url, commit, std::nullopt));

    // A manifest and a module in one folder give the same prefix, and the set keeps it once, so
    // the folder is handled once. Its sorted order also makes the preview's order repeatable.
    std::set<std::string> prefixes;
    for (const auto& [path, object] : tree.blobs) {
        if (auto prefix = plugin_folder_of_marker(path)) {
            prefixes.insert(std::move(*prefix));
        }
    }
    for (const auto& prefix : prefixes) {
        ZUVO_RETURN_IF_ERROR(handle_repository_folder(preview, context, tree, prefix));
    }
    ZUVO_ASSIGN_OR_RETURN(preview, finish_import_preview(std::move(preview)));
    // Keeps the reference as requested, empty when none was given, rather than the commit it led
    // to; that commit was passed to new_import_preview.
    preview.git_source = records::GitSource{url, checked_reference, "."};
    return preview;
}

std::expected<std::string, std::string> decode_repository_readme(const GitRunContext& context,
                                                                 std::string_view object) {
    ZUVO_ASSIGN_OR_RETURN(auto bytes, read_import_blob(context, object, readme_size_limit));
    // Checked after the size-limited read; invalid bytes are refused, not replaced, so an accepted
    // readme is exactly what the repository holds.
    if (!text::is_valid_utf8(bytes)) {
        return std::unexpected(std::string("README.md must be UTF-8"));
    }
    return bytes;
}

// Takes the bytes by value, so the caller can move them in and gets the same text back without a
// copy.
std::expected<std::string, std::string> decode_repository_manifest(std::string bytes) {
    if (!text::is_valid_utf8(bytes)) {
        return std::unexpected(std::string("manifest.json must be UTF-8"));
    }
    return bytes;
}

}  // namespace zuvo::plugin_manager
