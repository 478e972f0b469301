/*
 * Converts whole plugin documents between JSON and records. The parse functions share
 * read_document and differ in the record type and in whether the input is already known to be
 * UTF-8. Of the writers, only the registry one can fail, because it checks folder paths and the
 * final size.
 */
#include "plugin-manager/records/plugin_documents.hpp"

#include "core/text/utf8.hpp"

namespace zuvo::plugin_manager::records {
namespace {

enum class Input { Text, Bytes };

template <class T>
std::expected<T, std::string> read_document(std::string_view input, Input kind) {
    json::ParseOptions options;
    // Text was validated by the caller, so only raw bytes need to say that strings in skipped
    // values go unchecked.
    options.skipped_strings_unchecked = kind == Input::Bytes;
    json::TextReader reader(input, options);
    T out{};
    // finish() refuses anything but white space after the value. A failure in either step discards
    // the partly filled record.
    if (!json::Codec<T>::read(reader, out) || !reader.finish()) {
        return std::unexpected(reader.error_text());
    }
    return out;
}

std::size_t size_of(const std::optional<std::string>& text) {
    return text ? text->size() : 0;
}

// A missing source, or one that is not a folder, has no path to check and passes.
bool root_is_utf8(const std::optional<InstallSource>& source) {
    const auto* folder = source ? std::get_if<ReloadSource>(&*source) : nullptr;
    return folder == nullptr || text::is_valid_utf8(folder->root.native());
}

}  // namespace

std::expected<Manifest, std::string> parse_plugin_manifest(std::string_view text) {
    return read_document<Manifest>(text, Input::Text);
}

std::expected<Registry, std::string> parse_plugin_registry(std::string_view text) {
    return read_document<Registry>(text, Input::Text);
}

std::expected<Artifact, std::string> parse_plugin_artifact(std::string_view text) {
    return read_document<Artifact>(text, Input::Text);
}

std::expected<Artifact, std::string> parse_plugin_artifact_bytes(std::string_view bytes) {
    return read_document<Artifact>(bytes, Input::Bytes);
}

std::expected<ReleaseEvent, std::string> parse_release_event(std::string_view text) {
    return read_document<ReleaseEvent>(text, Input::Text);
}

std::expected<ReleaseEvent, std::string> parse_release_event_bytes(std::string_view bytes) {
    return read_document<ReleaseEvent>(bytes, Input::Bytes);
}

std::string encode_artifact_json(const Artifact& artifact) {
    std::string out;
    // The module dominates an artifact; one reservation keeps the single pass free of regrowth.
    out.reserve(artifact.code.size() + size_of(artifact.readme) + size_of(artifact.icon_png) +
                size_of(artifact.icon_jpg) + 1024);
    json::write_to(out, artifact);
    return out;
}

std::string encode_release_event_json(const ReleaseEvent& event) {
    return json::write(event);
}

std::expected<std::string, std::string> serialize_plugin_registry(const Registry& registry) {
    // Paths are checked before writing because a native path may hold bytes that JSON text cannot
    // carry.
    for (const auto& [id, entry] : registry.installed) {
        if (!root_is_utf8(entry.current_source) || !root_is_utf8(entry.previous_source)) {
            return std::unexpected(std::string(path_not_utf8_text));
        }
    }
    std::string document = json::write(registry, json::Layout::Pretty);
    // The limit applies to the pretty form, the one stored; exactly 8 MiB still passes.
    if (document.size() > plugin_registry_size_limit) {
        return std::unexpected(std::string(registry_too_large_text));
    }
    return document;
}

}  // namespace zuvo::plugin_manager::records
