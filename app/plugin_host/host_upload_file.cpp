/*
 * Checks that an upload names an acceptable archive in the home folder, then reads that same file
 * into a multipart body. check_upload_file works on the path and returns its canonical form with
 * the facts it saw. read_upload_form must be given that result: it opens the file anew and
 * compares device, inode and size before and during the read, because the file system may change
 * between the two calls.
 */
#include "app/plugin_host/host_upload_file.hpp"

#include <algorithm>

#include "app/plugin_host/host_files.hpp"
#include "app/plugin_host/host_request_rules.hpp"

namespace zuvo::app::plugin_host {
namespace {

std::unexpected<std::string> upload_refusal(std::string_view text) {
    return std::unexpected(std::string(text));
}

// Whole components, compared byte for byte.
bool starts_with_components(const std::filesystem::path& path, const std::filesystem::path& prefix) {
    // True when the prefix ran out without a difference. "/home/u2/a.tar.gz" does not start with
    // "/home/u", since "u2" and "u" differ as components, though a plain text comparison would
    // accept it.
    return std::ranges::mismatch(prefix, path).in1 == prefix.end();
}

}  // namespace

std::expected<CheckedUploadFile, std::string> check_upload_file(
    const plugin_manager::records::HostGrants& grants, const url::Url& url, std::string_view path,
    const std::optional<std::string>& home) {
    if (!grants.files) {
        return upload_refusal(files_not_declared_text);
    }
    if (!host_origin_declared(grants, url)) {
        return upload_refusal(host_request_origin_not_declared_text);
    }
    if (!home) {
        return upload_refusal(upload_file_kind_text);
    }
    std::error_code error;
    // The home folder is resolved too, because it is compared with a canonical path: if /home/u is
    // a link to /data/u, files are accepted under /data/u.
    const std::filesystem::path canonical_home = std::filesystem::canonical(*home, error);
    if (error) {
        return upload_refusal(upload_file_kind_text);
    }
    const std::filesystem::path given(path);
    if (!given.is_absolute() || !path.ends_with(".tar.gz")) {
        return upload_refusal(upload_file_kind_text);
    }
    // The last component is not followed, so a link is reported as a link and not as the file it
    // points to.
    const auto facts = platform::path_facts_no_follow(given);
    if (!facts) {
        return upload_refusal(upload_file_missing_text);
    }
    // The path must be its canonical form byte for byte: "//home/a" and "/home//a" name the same
    // file and are still refused.
    std::filesystem::path canonical = std::filesystem::canonical(given, error);
    if (error || facts->kind == platform::PathKind::Folder || facts->kind == platform::PathKind::Link ||
        !starts_with_components(canonical, canonical_home) || canonical.native() != path) {
        return upload_refusal(upload_file_kind_text);
    }
    // A file of exactly the limit passes.
    if (facts->size > upload_file_size_limit) {
        return upload_refusal(upload_file_too_large_text);
    }
    return CheckedUploadFile{std::move(canonical), *facts};
}

std::expected<UploadForm, std::string> read_upload_form(const CheckedUploadFile& checked,
                                                        const std::map<std::string, std::string>& fields,
                                                        const records::UploadFile& file) {
    // A folder on the way swapped for a link since the check leads to another file: the
    // device and inode tell it apart, and the size must still be the one checked.
    const auto opened = platform::open_no_follow(checked.canonical, platform::OpenPurpose::ReadFile);
    if (!opened) {
        return upload_refusal(upload_file_unreadable_text);
    }
    // Facts of the opened descriptor, not of the path, so they describe the very file that is read
    // below whatever happens to the name meanwhile.
    const auto facts = platform::file_facts(*opened);
    if (!facts || facts->kind != platform::PathKind::File || facts->device != checked.facts.device ||
        facts->inode != checked.facts.inode || facts->size != checked.facts.size) {
        return upload_refusal(upload_file_unreadable_text);
    }
    // Equal to the checked size by now, and so within upload_file_size_limit.
    const auto size = static_cast<std::size_t>(facts->size);
    auto layout = lay_out_upload_form(fields, file, size);
    if (!layout) {
        return std::unexpected(std::move(layout.error()));
    }
    std::string& body = layout->body;
    // The body already holds the form's text up to the file's bytes; they go in at this offset,
    // and the tail follows them.
    const std::size_t head = body.size();
    std::error_code failure;
    bool whole = false;
    // One byte past the size tells a file that grew since its size was read.
    body.resize_and_overwrite(head + size + 1, [&](char* data, std::size_t) {
        // With a checked size of 100, 101 bytes are asked for: 100 read means the file is whole,
        // 99 that it shrank, 101 that it grew. The returned length becomes the string's size, so a
        // failed read leaves just the head.
        const auto read = platform::read_into(*opened, std::span<char>(data + head, size + 1));
        if (!read) {
            failure = read.error();
            return head;
        }
        whole = *read == size;
        return head + *read;
    });
    if (failure) {
        return upload_refusal(upload_file_unreadable_text);
    }
    if (!whole) {
        // Only a file checked at exactly the limit is known to exceed it when the extra byte
        // arrives; any other change in length is reported as unreadable.
        return upload_refusal(body.size() > head + size && size == upload_file_size_limit
                                  ? upload_file_too_large_text
                                  : upload_file_unreadable_text);
    }
    // Here the body ends right after the file's last byte, since the extra byte was not filled.
    body.append(layout->tail);
    return UploadForm{std::move(layout->content_type), std::move(body)};
}

}  // namespace zuvo::app::plugin_host
