/*
 * Loads and saves a profile's registry and provides the file reading and atomic writing beneath
 * it. A read parses the text, checks the version, drops retired entries, checks the rest and then
 * migrates an old layout, which can write the file back. No lock is taken here, so callers that
 * change the registry hold the one from lock_plugin_registry across the read and the write.
 */
#include "plugin-manager/lib/registry_store.hpp"

#include <array>
#include <span>

#include "core/expected_macros.hpp"
#include "core/text/hex.hpp"
#include "platform/atomic_file.hpp"
#include "platform/no_follow.hpp"
#include "plugin-manager/lib/bundled_plugins.hpp"
#include "plugin-manager/lib/manifest_validation.hpp"
#include "plugin-manager/lib/plugin_home.hpp"
#include "plugin-manager/records/plugin_documents.hpp"

namespace zuvo::plugin_manager {
namespace {

// Installed entries under these identifiers predate their built-in pages; a disabled one keeps
// the person's choice as an override.
constexpr std::array retired_installed_ids = {std::string_view("zuvo.claude-code"),
                                              std::string_view("zuvo.codex")};

// An override that already exists wins, as try_emplace does not replace it. The enabled flag is
// read before the erase, which invalidates the iterator. For a version 2 registry this change
// stays in memory until something writes the registry, and is simply repeated at the next read.
void drop_retired_installed_entries(records::Registry& registry) {
    for (const auto id : retired_installed_ids) {
        const auto entry = registry.installed.find(std::string(id));
        if (entry == registry.installed.end()) {
            continue;
        }
        const bool enabled = entry->second.enabled;
        registry.installed.erase(entry);
        if (!enabled) {
            registry.bundled_overrides.try_emplace(std::string(id), false);
        }
    }
}

// One bad entry fails the whole read. The key has to equal the manifest's identifier, and a
// missing previous revision is allowed.
std::expected<void, std::string> check_installed_entries(const records::Registry& registry) {
    for (const auto& [id, entry] : registry.installed) {
        ZUVO_RETURN_IF_ERROR(validate_manifest(entry.manifest));
        if (id != entry.manifest.id || is_reserved_plugin_id(id)) {
            return std::unexpected(std::string(invalid_installed_identity_text));
        }
        if (!is_revision_text(entry.current) || (entry.previous && !is_revision_text(*entry.previous))) {
            return std::unexpected(std::string(invalid_artifact_revision_text));
        }
    }
    return {};
}

}  // namespace

std::string persist_or_io_error_text(const platform::AtomicWriteFailure& failure) {
    if (failure.step == platform::AtomicWriteStep::Place) {
        return std::string(persist_failed_prefix) + io_error_text(failure.error);
    }
    return io_error_text(failure.error);
}

std::filesystem::path plugin_registry_path(const std::filesystem::path& profile_dir) {
    return profile_dir / "registry.json";
}

// A SHA-256 digest is 32 bytes, so 64 hex digits; uppercase digits are refused.
bool is_revision_text(std::string_view text) {
    return text::is_lower_hex(text, 64);
}

std::expected<records::Registry, std::string> read_plugin_registry(const std::filesystem::path& profile_dir) {
    auto file = platform::open_no_follow(plugin_registry_path(profile_dir), platform::OpenPurpose::ReadFile);
    if (!file) {
        // A profile without a registry file reads as an empty registry, so a new one needs no
        // set-up. Other failures are reported, so that an unreadable registry is not taken for an
        // empty one.
        if (file.error() == std::errc::no_such_file_or_directory) {
            return records::Registry{};
        }
        return std::unexpected(io_error_text(file.error()));
    }
    ZUVO_ASSIGN_OR_RETURN(auto bytes, plugin_read_bounded_file(std::move(*file)));
    ZUVO_ASSIGN_OR_RETURN(auto registry, records::parse_plugin_registry(bytes));
    if (registry.version != 1 && registry.version != 2) {
        return std::unexpected(std::string(unsupported_version_text));
    }
    drop_retired_installed_entries(registry);
    ZUVO_RETURN_IF_ERROR(check_installed_entries(registry));
    // Comes after the checks, so a registry that fails them stays on disk as it was.
    if (migrate_plugin_registry(registry)) {
        ZUVO_RETURN_IF_ERROR(write_plugin_registry(profile_dir, registry));
    }
    return registry;
}

std::expected<void, std::string> write_plugin_registry(const std::filesystem::path& profile_dir,
                                                       const records::Registry& registry) {
    ZUVO_ASSIGN_OR_RETURN(const auto text, records::serialize_plugin_registry(registry));
    return plugin_write_file_atomically(plugin_registry_path(profile_dir), text);
}

// With "zuvo.agents" true and "zuvo.agents2" false, the result is "zuvo.agents" false and no
// "zuvo.agents2". Without the second key the first is just dropped. The version check keeps this
// to one run: a second would erase the value that was just moved.
bool migrate_plugin_registry(records::Registry& registry) {
    if (registry.version != 1) {
        return false;
    }
    registry.bundled_overrides.erase("zuvo.agents");
    if (const auto old = registry.bundled_overrides.find("zuvo.agents2");
        old != registry.bundled_overrides.end()) {
        const bool value = old->second;
        registry.bundled_overrides.erase(old);
        registry.bundled_overrides["zuvo.agents"] = value;
    }
    registry.version = 2;
    return true;
}

std::expected<void, std::string> plugin_write_file_atomically(const std::filesystem::path& target,
                                                              std::string_view bytes) {
    // A bare file name such as "registry.json" has no parent and is refused, not written to the
    // working directory.
    const auto parent = target.parent_path();
    if (parent.empty()) {
        return std::unexpected(std::string(missing_parent_text));
    }
    std::error_code error;
    std::filesystem::create_directories(parent, error);
    if (error) {
        return std::unexpected(io_error_text(error));
    }
    platform::AtomicWriteOptions options;
    options.temporary = platform::TemporaryName::random(".tmp", 6, "");
    auto written = platform::write_file_atomically_by_step(target, std::as_bytes(std::span(bytes)), options);
    if (!written) {
        return std::unexpected(persist_or_io_error_text(written.error()));
    }
    return {};
}

std::expected<std::string, std::string> plugin_read_bounded_file(platform::FileDescriptor file) {
    auto bytes = platform::read_to_end(file, plugin_file_size_limit);
    if (!bytes) {
        // A file over the limit is refused whole, never cut short, and gets its own message
        // instead of the system's.
        if (bytes.error() == std::errc::file_too_large) {
            return std::unexpected(std::string(file_too_large_text));
        }
        return std::unexpected(io_error_text(bytes.error()));
    }
    return std::move(*bytes);
}

}  // namespace zuvo::plugin_manager
