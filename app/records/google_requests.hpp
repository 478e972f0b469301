#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/json/describe.hpp"

// What the Google commands take from the interface. Unlike most arguments these skip unknown
// keys. Which methods and addresses are allowed, and decoding the upload's data, belong to the
// command.
namespace zuvo::app::records {

// Save a Google API answer as a file instead of returning it; with `attachment` the answer is a
// JSON attachment record whose base64url `data` is saved.
struct GoogleSave {
    std::string name;
    bool attachment = false;

    friend bool operator==(const GoogleSave&, const GoogleSave&) = default;

    static constexpr auto json_description =
        json::record("Save", json::field("name", &GoogleSave::name),
                     json::field("attachment", &GoogleSave::attachment).defaulted());
};

// A file's content (base64) and media type, sent with the call.
struct GoogleUpload {
    std::string data;
    std::string type;

    friend bool operator==(const GoogleUpload&, const GoogleUpload&) = default;

    static constexpr auto json_description = json::record("Upload", json::field("data", &GoogleUpload::data),
                                                          json::field("type", &GoogleUpload::type));
};

// A Google API call made for a hosted agent; a null `body` means none.
struct GoogleRequest {
    std::string method;
    std::string url;
    std::optional<nlohmann::json> body;
    std::optional<GoogleSave> save;
    std::optional<GoogleUpload> upload;

    friend bool operator==(const GoogleRequest&, const GoogleRequest&) = default;

    static constexpr auto json_description = json::record(
        "Request", json::field("method", &GoogleRequest::method), json::field("url", &GoogleRequest::url),
        json::field("body", &GoogleRequest::body), json::field("save", &GoogleRequest::save),
        json::field("upload", &GoogleRequest::upload));
};

// Names a sign-in made to be handed over: the community it is for and the request's identifier.
struct GoogleSeal {
    std::string zuvo;
    std::string id;

    friend bool operator==(const GoogleSeal&, const GoogleSeal&) = default;

    static constexpr auto json_description =
        json::record("Seal", json::field("zuvo", &GoogleSeal::zuvo), json::field("id", &GoogleSeal::id));
};

}  // namespace zuvo::app::records
