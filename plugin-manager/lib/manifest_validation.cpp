/*
 * Decides whether plugin metadata is acceptable and packs loose plugin files into one artifact.
 * validate_manifest checks the plain fields, then passes the optional discovery and host blocks to
 * their own validators; the first failure ends the run and its text is returned.
 * validate_plugin_artifact parses a manifest, runs those same checks, adds rules for incoming
 * plugins, and encodes the result. The total size is tested last because it is known only after
 * encoding.
 */
#include "plugin-manager/lib/manifest_validation.hpp"

#include <span>
#include <unordered_set>

#include "core/expected_macros.hpp"
#include "core/failure.hpp"
#include "core/text/base64.hpp"
#include "core/text/control_characters.hpp"
#include "core/text/unicode_properties.hpp"
#include "core/text/white_space.hpp"
#include "core/url/url.hpp"
#include "plugin-manager/lib/bundled_plugins.hpp"
#include "plugin-manager/lib/plugin_home.hpp"
#include "plugin-manager/lib/plugin_icon.hpp"
#include "plugin-manager/records/plugin_documents.hpp"

namespace zuvo::plugin_manager {
namespace {

// Applies to each host list by itself: 16 hooks next to 16 commands pass, while 17 hooks alone
// fail.
constexpr std::size_t host_list_limit = 16;

// The length is in bytes, not characters: 41 letters of two UTF-8 bytes each make 82 bytes and
// exceed a maximum of 80. Blank text fails whatever its length.
bool is_text_of_length(std::string_view text, std::size_t maximum) {
    return text.size() <= maximum && !text::is_blank_text(text);
}

std::expected<void, std::string> validate_discovery(const records::Discovery& discovery) {
    if (discovery.category) {
        ZUVO_RETURN_IF_ERROR(validate_plugin_identifier(*discovery.category));
    }
    if (discovery.tags.size() > 16) {
        return failure(too_many_tags_text);
    }
    std::unordered_set<std::string> seen;
    for (const auto& tag : discovery.tags) {
        if (!is_text_of_length(tag, 80) || text::has_control_character(tag)) {
            return failure(invalid_tag_text);
        }
        // Tags are compared after collapsing white space and lowercasing, so "Dark  Mode" and
        // "dark mode" count as duplicates. The manifest itself keeps the spelling it came with.
        if (!seen.insert(text::lowercase_full(text::collapse_white_space(tag))).second) {
            return failure(duplicate_tag_text);
        }
    }
    return {};
}

// With no slash or space in the set, a program is a bare name and cannot carry folders or
// arguments.
bool is_program_byte(char byte) {
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
           byte == '-' || byte == '.' || byte == '_';
}

bool follows_program_rule(std::string_view program, const std::vector<std::string>& args) {
    if (program.empty() || program.size() > 80) {
        return false;
    }
    for (const char byte : program) {
        if (!is_program_byte(byte)) {
            return false;
        }
    }
    if (args.size() > 16) {
        return false;
    }
    for (const auto& argument : args) {
        // Program arguments are commonly passed on as NUL-terminated strings, where an embedded
        // NUL would cut the text short. An empty argument is allowed.
        if (argument.size() > 1024 || argument.find('\0') != std::string::npos) {
            return false;
        }
    }
    return true;
}

// An absent value passes, and a present one must lie in 1 to maximum: with 65536 as the maximum,
// 65536 passes while 0 and 65537 fail.
bool within(const std::optional<std::uint64_t>& value, std::uint64_t maximum) {
    return !value || (*value >= 1 && *value <= maximum);
}

std::expected<void, std::string> validate_hooks(const std::vector<std::string>& hooks) {
    // The set holds views into the strings of hooks, which stay unchanged for the whole loop.
    std::unordered_set<std::string_view> seen;
    for (const auto& hook : hooks) {
        const auto parts = split_at_first_slash(hook);
        if (!parts) {
            return failure(invalid_hook_type_text);
        }
        // Each half must be an identifier by itself. For "a/b/c" the second half handed to the
        // check is "b/c".
        ZUVO_RETURN_IF_ERROR(validate_plugin_identifier(parts->first));
        ZUVO_RETURN_IF_ERROR(validate_plugin_identifier(parts->second));
        if (!seen.insert(hook).second) {
            return failure(duplicate_hook_type_text);
        }
    }
    return {};
}

std::expected<void, std::string> validate_origins(const std::vector<std::string>& origins) {
    std::unordered_set<std::string_view> seen;
    for (const auto& origin : origins) {
        ZUVO_ASSIGN_OR_RETURN(const auto parsed, url::Url::parse(origin));
        // Comparing the parsed origin with the given text admits just the canonical spelling: a
        // path, a trailing slash or an explicit default port makes the two differ. The insert
        // comes last in the condition, so the set receives only origins that passed the other
        // tests.
        if (parsed.scheme() != "https" || !parsed.username().empty() || !parsed.password().empty() ||
            parsed.origin() != origin || !seen.insert(origin).second) {
            return failure(invalid_origin_text);
        }
    }
    return {};
}

std::expected<void, std::string> validate_host(const records::HostGrants& host) {
    // List sizes are tested first, so none of the loops below handles more than 16 entries.
    if (host.agent_hooks.size() > host_list_limit || host.commands.size() > host_list_limit ||
        host.network_origins.size() > host_list_limit || host.processes.size() > host_list_limit) {
        return failure(too_many_host_declarations_text);
    }
    ZUVO_RETURN_IF_ERROR(validate_hooks(host.agent_hooks));
    std::unordered_set<std::string_view> command_ids;
    for (const auto& command : host.commands) {
        ZUVO_RETURN_IF_ERROR(validate_plugin_identifier(command.id));
        // A repeated id, a bad program and an out-of-range byte limit all give the same message.
        // Input may be limited to at most 64 KiB and output to at most 1 MiB; leaving either limit
        // out is accepted.
        if (!command_ids.insert(command.id).second || !follows_program_rule(command.program, command.args) ||
            !within(command.max_input_bytes, 65'536) || !within(command.max_output_bytes, 1'048'576)) {
            return failure(invalid_host_command_text);
        }
    }
    // Processes have their own id set, so a command and a process may share an id.
    std::unordered_set<std::string_view> process_ids;
    for (const auto& process : host.processes) {
        ZUVO_RETURN_IF_ERROR(validate_plugin_identifier(process.id));
        if (!process_ids.insert(process.id).second || !follows_program_rule(process.program, process.args)) {
            return failure(invalid_host_process_text);
        }
    }
    return validate_origins(host.network_origins);
}

std::string base64_of(std::string_view bytes) {
    return text::base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace

std::optional<std::pair<std::string_view, std::string_view>> split_at_first_slash(std::string_view text) {
    const auto slash = text.find('/');
    if (slash == std::string_view::npos) {
        return std::nullopt;
    }
    // Only the first slash splits: "a/b/c" gives "a" and "b/c", and "/x" gives an empty first
    // part. Both views point into the caller's text and must not outlive it.
    return std::pair{text.substr(0, slash), text.substr(slash + 1)};
}

std::expected<void, std::string> validate_manifest(const records::Manifest& manifest) {
    ZUVO_RETURN_IF_ERROR(validate_plugin_identifier(manifest.id));
    if (!is_text_of_length(manifest.name, 80)) {
        return failure(name_length_text);
    }
    // A missing description is fine, but one that is present must not be blank.
    if (manifest.description && !is_text_of_length(*manifest.description, 280)) {
        return failure(description_length_text);
    }
    if (manifest.api_version != 1) {
        return failure(api_version_text);
    }
    if (manifest.discovery) {
        ZUVO_RETURN_IF_ERROR(validate_discovery(*manifest.discovery));
    }
    if (manifest.host) {
        ZUVO_RETURN_IF_ERROR(validate_host(*manifest.host));
    }
    return {};
}

std::expected<std::string, std::string> validate_plugin_artifact(std::string manifest_bytes,
                                                                 std::string module_text,
                                                                 std::optional<std::string> readme,
                                                                 std::optional<std::string> icon_png,
                                                                 std::optional<std::string> icon_jpg) {
    ZUVO_ASSIGN_OR_RETURN(auto manifest, records::parse_plugin_manifest(manifest_bytes));
    ZUVO_RETURN_IF_ERROR(validate_manifest(manifest));
    // Kept out of validate_manifest, so it applies when an artifact is built but not when a stored
    // one is loaded.
    if (is_reserved_plugin_id(manifest.id)) {
        return failure(cannot_replace_bundled_text);
    }
    if (text::is_blank_text(module_text)) {
        return failure(empty_module_text);
    }
    if (readme && readme->size() > readme_size_limit) {
        return failure(readme_too_large_text);
    }
    // Icons are checked as raw image bytes, before base64 changes them.
    ZUVO_RETURN_IF_ERROR(validate_plugin_icon(icon_png, IconKind::Png));
    ZUVO_RETURN_IF_ERROR(validate_plugin_icon(icon_jpg, IconKind::Jpeg));
    // This moves the manifest and texts away, so checks that read them must stay above. The icon
    // fields start empty and are filled below with base64 text.
    records::Artifact artifact{std::move(manifest), std::move(module_text), std::move(readme), std::nullopt,
                               std::nullopt};
    if (icon_png) {
        artifact.icon_png = base64_of(*icon_png);
    }
    if (icon_jpg) {
        artifact.icon_jpg = base64_of(*icon_jpg);
    }
    auto bytes = records::encode_artifact_json(artifact);
    // The limit counts the encoded JSON, including escapes and base64. A 3 MiB icon alone takes 4
    // MiB of the 8 MiB.
    if (bytes.size() > artifact_size_limit) {
        return failure(artifact_too_large_text);
    }
    return bytes;
}

}  // namespace zuvo::plugin_manager
