/*
 * Writes the JSON that the plugin commands send to the interface, straight into one growing
 * string. Keys and punctuation are raw text and values go through the writer's typed calls, so the
 * order of the calls is what makes the output well formed. The catalog writers nest from catalog
 * to row to install source and pass an error up through them; the preview writers have no failure
 * to report. The encode functions own the string and return it finished.
 */
#include "app/plugins/plugin_views.hpp"

#include <optional>
#include <variant>

#include "core/expected_macros.hpp"
#include "core/text/utf8.hpp"
#include "plugin-manager/records/plugin_documents.hpp"

namespace zuvo::app::plugins {
namespace {

namespace records = plugin_manager::records;

// Keeps the key present, with null for an absent value. An empty string counts as present and is
// written as a string, so the two stay distinct.
void write_text_or_null(json::Writer& writer, const std::optional<std::string>& text) {
    if (text) {
        writer.write_string(*text);
    } else {
        writer.write_null();
    }
}

// A catalog row is large and written often; one reservation per row keeps the text from
// regrowing while it is written.
constexpr std::size_t catalog_row_estimate = 1024;

}  // namespace

std::expected<void, std::string> write_install_source(json::Writer& writer,
                                                      const records::InstallSource& source) {
    if (const auto* folder = std::get_if<records::ReloadSource>(&source)) {
        // JSON text must be UTF-8 while a path may hold other bytes, so such a root is refused
        // before the object's first brace is written.
        if (!text::is_valid_utf8(folder->root.native())) {
            return std::unexpected(std::string(records::path_not_utf8_text));
        }
        writer.write_raw(R"({"root":)");
        writer.write_string(folder->root.native());
        writer.write_raw(R"(,"path":)");
        writer.write_string(folder->path);
        writer.write_raw('}');
        return {};
    }
    // GitSource is what remains after the folder case; std::get throws if the variant holds
    // anything else, so a new kind of source needs its own branch above.
    const auto& repository = std::get<records::GitSource>(source);
    writer.write_raw(R"({"repository":)");
    writer.write_string(repository.repository);
    writer.write_raw(R"(,"reference":)");
    writer.write_string(repository.reference);
    writer.write_raw(R"(,"path":)");
    writer.write_string(repository.path);
    writer.write_raw('}');
    return {};
}

// Each raw key after the first starts with its own comma, so a new key should be added in the same
// form between the first key and the closing brace. On an error the row is left half written, and
// the caller must discard the text.
std::expected<void, std::string> write_plugin_catalog_entry(json::Writer& writer,
                                                            const plugin_manager::PluginCatalogEntry& entry) {
    writer.write_raw(R"({"manifest":)");
    records::write_manifest_json(writer, entry.manifest);
    writer.write_raw(R"(,"source":)");
    writer.write_string(entry.source);
    writer.write_raw(R"(,"enabled":)");
    writer.write_boolean(entry.enabled);
    writer.write_raw(R"(,"revision":)");
    writer.write_string(entry.revision);
    writer.write_raw(R"(,"previous":)");
    write_text_or_null(writer, entry.previous);
    writer.write_raw(R"(,"hasSignature":)");
    writer.write_boolean(entry.has_signature);
    writer.write_raw(R"(,"rollbackBlockedReason":)");
    write_text_or_null(writer, entry.rollback_blocked_reason);
    writer.write_raw(R"(,"reloadable":)");
    writer.write_boolean(entry.reloadable);
    writer.write_raw(R"(,"updateSource":)");
    if (entry.update_source) {
        // The only step of a row that reports failure. The key is already written by then, so the
        // error has to end the whole catalog.
        ZUVO_RETURN_IF_ERROR(write_install_source(writer, *entry.update_source));
    } else {
        writer.write_null();
    }
    writer.write_raw(R"(,"error":)");
    write_text_or_null(writer, entry.error);
    writer.write_raw(R"(,"publisher":)");
    write_text_or_null(writer, entry.publisher);
    writer.write_raw(R"(,"readmeRevision":)");
    write_text_or_null(writer, entry.readme_revision);
    writer.write_raw(R"(,"iconPngRevision":)");
    write_text_or_null(writer, entry.icon_png_revision);
    writer.write_raw(R"(,"iconJpgRevision":)");
    write_text_or_null(writer, entry.icon_jpg_revision);
    writer.write_raw('}');
    return {};
}

std::expected<void, std::string> write_plugin_catalog(json::Writer& writer,
                                                      const plugin_manager::PluginCatalog& catalog) {
    writer.write_raw(R"({"profile":)");
    writer.write_string(catalog.profile);
    writer.write_raw(R"(,"location":)");
    writer.write_string(catalog.location);
    writer.write_raw(R"(,"plugins":[)");
    // The comma goes before each row but the first, so no rows give [] and two give [{…},{…}]
    // without a trailing comma.
    bool first = true;
    for (const plugin_manager::PluginCatalogEntry& entry : catalog.plugins) {
        if (!first) {
            writer.write_raw(',');
        }
        first = false;
        ZUVO_RETURN_IF_ERROR(write_plugin_catalog_entry(writer, entry));
    }
    writer.write_raw("]}");
    return {};
}

std::expected<std::string, std::string> encode_plugin_catalog_ready(
    const plugin_manager::PluginCatalog& catalog, bool external_plugins_paused) {
    std::string out;
    // One extra share covers the text around the rows: three plugins reserve 1024 * (3 + 1) = 4096
    // bytes. It is a starting size and not a limit, as the string still grows for longer rows.
    out.reserve(catalog_row_estimate * (catalog.plugins.size() + 1));
    json::Writer writer(out);
    writer.write_raw(R"({"status":"ready","catalog":)");
    // One row's failure returns here and drops the partial text in out, so the interface gets the
    // error and not a cut-off catalog.
    ZUVO_RETURN_IF_ERROR(write_plugin_catalog(writer, catalog));
    writer.write_raw(R"(,"externalPluginsPaused":)");
    writer.write_boolean(external_plugins_paused);
    writer.write_raw('}');
    return out;
}

std::string encode_plugin_catalog_recovery(std::string_view reason) {
    std::string out;
    json::Writer writer(out);
    writer.write_raw(R"({"status":"recovery","reason":)");
    writer.write_string(reason);
    writer.write_raw(R"(,"canReset":true})");
    return out;
}

// Unlike a catalog row this writes no install source, the part that can fail, so it has no error
// to return.
void write_import_candidate(json::Writer& writer, const plugin_manager::ImportCandidate& candidate) {
    writer.write_raw(R"({"path":)");
    writer.write_string(candidate.path);
    writer.write_raw(R"(,"manifest":)");
    records::write_manifest_json(writer, candidate.manifest);
    writer.write_raw(R"(,"revision":)");
    writer.write_string(candidate.revision);
    writer.write_raw(R"(,"publisher":)");
    write_text_or_null(writer, candidate.publisher);
    writer.write_raw(R"(,"readmeRevision":)");
    write_text_or_null(writer, candidate.readme_revision);
    writer.write_raw(R"(,"iconPngRevision":)");
    write_text_or_null(writer, candidate.icon_png_revision);
    writer.write_raw(R"(,"iconJpgRevision":)");
    write_text_or_null(writer, candidate.icon_jpg_revision);
    writer.write_raw('}');
}

void write_import_preview(json::Writer& writer, const plugin_manager::ImportPreview& preview) {
    writer.write_raw(R"({"token":)");
    writer.write_string(preview.token);
    writer.write_raw(R"(,"source":)");
    writer.write_string(preview.source);
    writer.write_raw(R"(,"commit":)");
    write_text_or_null(writer, preview.commit);
    writer.write_raw(R"(,"candidates":[)");
    for (std::size_t index = 0; index < preview.candidates.size(); ++index) {
        if (index > 0) {
            writer.write_raw(',');
        }
        write_import_candidate(writer, preview.candidates[index]);
    }
    // Closes the candidates and opens the warnings in one piece, so both arrays are written even
    // when they are empty.
    writer.write_raw(R"(],"warnings":[)");
    for (std::size_t index = 0; index < preview.warnings.size(); ++index) {
        if (index > 0) {
            writer.write_raw(',');
        }
        writer.write_string(preview.warnings[index]);
    }
    writer.write_raw("]}");
}

std::string encode_import_preview(const plugin_manager::ImportPreview& preview) {
    std::string out;
    json::Writer writer(out);
    write_import_preview(writer, preview);
    return out;
}

}  // namespace zuvo::app::plugins
