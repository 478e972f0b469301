#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "core/json/describe.hpp"

// What the plugin host commands take from the interface. The readers check shape only; whether
// an address, method, header, path or time-out is allowed is the receiving command's decision.
// Every record here refuses unknown keys.
namespace zuvo::app::records {

// An HTTP request a plugin asks the host to make.
struct HostRequest {
    std::string url;
    std::string method = "GET";
    std::map<std::string, std::string> headers;
    std::optional<std::string> body;
    std::optional<std::uint64_t> timeout_ms;

    friend bool operator==(const HostRequest&, const HostRequest&) = default;

    static constexpr auto json_description =
        json::record("HostRequest", json::field("url", &HostRequest::url),
                     json::field("method", &HostRequest::method).defaulted(),
                     json::field("headers", &HostRequest::headers).defaulted(),
                     json::field("body", &HostRequest::body),
                     json::field("timeoutMs", &HostRequest::timeout_ms))
            .refuse_unknown_keys();
};

// The file part of an upload: its form field, the local file, and the name and media type given
// in the form.
struct UploadFile {
    std::string field;
    std::string path;
    std::string name;
    std::string content_type;

    friend bool operator==(const UploadFile&, const UploadFile&) = default;

    static constexpr auto json_description =
        json::record("UploadFile", json::field("field", &UploadFile::field),
                     json::field("path", &UploadFile::path), json::field("name", &UploadFile::name),
                     json::field("contentType", &UploadFile::content_type))
            .refuse_unknown_keys();
};

struct HostUpload {
    std::string url;
    std::map<std::string, std::string> headers;
    std::map<std::string, std::string> fields;
    UploadFile file;

    friend bool operator==(const HostUpload&, const HostUpload&) = default;

    static constexpr auto json_description =
        json::record("HostUpload", json::field("url", &HostUpload::url),
                     json::field("headers", &HostUpload::headers).defaulted(),
                     json::field("fields", &HostUpload::fields).defaulted(),
                     json::field("file", &HostUpload::file))
            .refuse_unknown_keys();
};

// The `env` argument of a process start: variable name to value, or to none for a name given
// without a value (null).
using EnvironmentMap = std::map<std::string, std::optional<std::string>>;

}  // namespace zuvo::app::records
