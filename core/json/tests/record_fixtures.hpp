/*
 * Gives the reading and writing tests a set of small types, each with a description that ties its
 * members to JSON keys. Between them they cover required, defaulted and optional fields, nested
 * records, number widths, enumerations, and variants told apart by a tag or by trying each
 * alternative. The record and field names appear word for word in the error messages the tests
 * expect, and the order of the fields is also the order of elements in the array form, so changing
 * either breaks those tests.
 */
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/json/json.hpp"

// Small records shaped like the system's own, for the reading and writing tests.
namespace zuvo::json::fixtures {

struct HostRequest {
    std::string url;
    std::string method = "GET";
    // Like `method`, this is marked as defaulted: when the key is absent the member keeps its
    // initial value, here an empty map. A null is still refused.
    std::map<std::string, std::string> headers;
    std::optional<std::string> body;
    // The JSON key is `timeoutMs`, and messages use that spelling, not the member's.
    std::optional<std::uint64_t> timeout_ms;

    static constexpr auto json_description =
        record("HostRequest", field("url", &HostRequest::url),
               field("method", &HostRequest::method).defaulted(),
               field("headers", &HostRequest::headers).defaulted(), field("body", &HostRequest::body),
               field("timeoutMs", &HostRequest::timeout_ms))
            .refuse_unknown_keys();
};

// Unknown keys are ignored here, and the array form may leave out the defaulted last element:
// `["a"]` is a whole Save.
struct Save {
    std::string name;
    bool attachment = false;

    static constexpr auto json_description =
        record("Save", field("name", &Save::name), field("attachment", &Save::attachment).defaulted());
};

// The optional fields are not marked as defaulted. An object may omit them, but the array form
// must hold three elements, with null for an empty one: `["p",null,null]`.
struct ImportFile {
    std::string path;
    std::optional<std::string> text;
    std::optional<std::string> base64;

    static constexpr auto json_description =
        record("ImportFile", field("path", &ImportFile::path), field("text", &ImportFile::text),
               field("base64", &ImportFile::base64));
};

struct UploadFile {
    std::string name;
    // Read from a list of numbers from 0 to 255; a string is refused.
    std::vector<std::uint8_t> bytes;

    static constexpr auto json_description =
        record("UploadFile", field("name", &UploadFile::name), field("bytes", &UploadFile::bytes))
            .refuse_unknown_keys();
};

// This record ignores unknown keys while the UploadFile inside refuses them, so the tests can show
// that the rule belongs to each record.
struct HostUpload {
    std::string url;
    UploadFile file;

    static constexpr auto json_description =
        record("HostUpload", field("url", &HostUpload::url), field("file", &HostUpload::file));
};

// One member for each number type under test, each defaulted so that a case can name just the one
// it is about.
struct Numbers {
    std::uint8_t small = 0;
    std::uint16_t medium = 0;
    std::uint64_t large = 0;
    std::int64_t signed_value = 0;
    double real = 0;

    static constexpr auto json_description = record(
        "Numbers", field("small", &Numbers::small).defaulted(), field("medium", &Numbers::medium).defaulted(),
        field("large", &Numbers::large).defaulted(), field("signed", &Numbers::signed_value).defaulted(),
        field("real", &Numbers::real).defaulted());
};

// Two text fields, for the order in which faults are found.
struct Pair {
    std::string a;
    std::string b;

    static constexpr auto json_description = record("Pair", field("a", &Pair::a), field("b", &Pair::b));
};

struct Holder {
    std::string name;
    // Keeps whatever JSON stands here, so its nesting counts toward the depth limit, unlike a
    // value under an unknown key.
    nlohmann::json extra;

    static constexpr auto json_description =
        record("Holder", field("name", &Holder::name), field("extra", &Holder::extra).defaulted());
};

// There is no field to tell the record's type from, so it is given explicitly.
struct Empty {
    static constexpr auto json_description = record<Empty>("Empty").refuse_unknown_keys();
};

enum class FeedbackStatus { New, Reviewed, Archived };
// An enum cannot have a static member, so its description is a function chosen by the Type
// argument.
constexpr auto json_description(Type<FeedbackStatus>) {
    return enumeration<FeedbackStatus>({{FeedbackStatus::New, "new"},
                                        {FeedbackStatus::Reviewed, "reviewed"},
                                        {FeedbackStatus::Archived, "archived"}});
}

struct FeedbackSummary {
    std::string id;
    FeedbackStatus status = FeedbackStatus::New;
    std::optional<std::string> note;

    static constexpr auto json_description =
        record("FeedbackSummary", field("id", &FeedbackSummary::id),
               field("status", &FeedbackSummary::status), field("note", &FeedbackSummary::note));
};

// Two names only, because a refusal then says "`operator` or `moderator`" and not "one of".
enum class Role { Operator, Moderator };
constexpr auto json_description(Type<Role>) {
    return enumeration<Role>({{Role::Operator, "operator"}, {Role::Moderator, "moderator"}});
}

struct Settings {
    static constexpr auto json_description = record<Settings>("Settings");
};
struct Configure {
    std::string viewer;
    std::string community;
    std::uint64_t budget = 0;
    bool enabled = false;

    static constexpr auto json_description =
        record("Configure", field("viewer", &Configure::viewer), field("community", &Configure::community),
               field("budget", &Configure::budget), field("enabled", &Configure::enabled));
};
struct Clear {
    std::string viewer;
    static constexpr auto json_description = record("Clear", field("viewer", &Clear::viewer));
};

using ArchiveRequest = std::variant<Settings, Configure, Clear>;
// `action` selects the alternative. In the array form the tag comes first and the fields follow,
// so `["clear","v"]` is a Clear with viewer `v`. Messages call the whole `Request`.
constexpr auto json_description(Type<ArchiveRequest>) {
    return tagged<ArchiveRequest>("Request", "action", variant<Settings>("settings"),
                                  variant<Configure>("configure"), variant<Clear>("clear"));
}

struct TokenProof {
    std::string token;
    static constexpr auto json_description = record("Token", field("token", &TokenProof::token));
};
struct CodeProof {
    std::string email;
    std::string code;
    static constexpr auto json_description =
        record("Code", field("email", &CodeProof::email), field("code", &CodeProof::code));
};
using MailProof = std::variant<TokenProof, CodeProof>;
// With no tag, the alternatives are tried in the order of the variant. Neither refuses unknown
// keys, so an object holding `token`, `email` and `code` reads as a TokenProof.
constexpr auto json_description(Type<MailProof>) {
    return untagged<MailProof>("MailProof");
}

}  // namespace zuvo::json::fixtures
