#pragma once

// Zuvo's JSON layer: one description per record, three uses.
//
//   #include "core/json/json.hpp"
//   namespace json = zuvo::json;
//
//   struct HostRequest {
//       std::string url;
//       std::string method = "GET";                      // a defaulted field keeps this
//       std::map<std::string, std::string> headers;
//       std::optional<std::string> body;                 // optional: absent key or null
//       std::optional<std::uint64_t> timeout_ms;
//
//       static constexpr auto json_description =
//           json::record("HostRequest",
//                        json::field("url", &HostRequest::url),
//                        json::field("method", &HostRequest::method).defaulted(),
//                        json::field("headers", &HostRequest::headers).defaulted(),
//                        json::field("body", &HostRequest::body),
//                        json::field("timeoutMs", &HostRequest::timeout_ms).omitted_when_absent())
//               .refuse_unknown_keys();
//   };
//
//   json::read_value<HostRequest>(value)  -> std::expected<HostRequest, std::string>
//   json::read_text<HostRequest>(bytes)   -> the same, from text, failures with a position
//   json::write(request)                  -> compact text, keys in declaration order
//
// A record reads from an object (keys matched exactly; from a value in ascending byte order of
// the key, from text in text order with repeated keys refused) or from an array holding the
// fields in declaration order. Fields are read in the order given; the record's name appears in
// messages as "struct HostRequest". Unknown keys are skipped (unread) unless the record refuses
// them. Presence follows the member: a std::optional is optional, anything else required, and
// `.defaulted()` makes a field keep its default when absent. For writing, an empty optional is
// null unless `.omitted_when_absent()`; `.omitted_when_false()` and `.omitted_when_empty()` leave
// out false booleans and empty containers.
//
// Field types: std::string ("a string"), bool ("a boolean"), std::uint8_t/16/32/64 and the
// signed ones ("u8" ... "i64"; out of range is an invalid value, a fraction or exponent an invalid
// type), float and double ("f32", "f64"), std::optional<T>, std::vector<T> ("a sequence"; a
// std::vector<std::uint8_t> is a byte list), std::array<T, N>, std::map<std::string, T> ("a map",
// written in key order), nlohmann::json (any value, kept as given), and every described type.
//
// Other descriptions, given by a function found beside the type:
//
//   enum class Category { NotSent, Unauthorized };
//   constexpr auto json_description(json::Type<Category>) {
//       return json::enumeration<Category>({{Category::NotSent, "notSent"},
//                                           {Category::Unauthorized, "unauthorized"}});
//   }
//   // reads "notSent" or {"notSent":null}; writes "notSent"
//
//   using ArchiveRequest = std::variant<Settings, Read>;  // Settings and Read are records
//   constexpr auto json_description(json::Type<ArchiveRequest>) {
//       return json::tagged<ArchiveRequest>("Request", "action", json::variant<Settings>("settings"),
//                                           json::variant<Read>("read"));
//   }
//   // reads {"action":"read",...} or ["read",...]; writes the tag first
//
//   using MailProof = std::variant<TokenProof, CodeProof>;
//   constexpr auto json_description(json::Type<MailProof>) {
//       return json::untagged<MailProof>("MailProof").only_objects();
//   }
//   // the first alternative that reads wins; only_objects() leaves out the array form of records
//
// Command arguments: see command_arguments.hpp. Plain JSON values: parse.hpp and dump().

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json/codec.hpp"
#include "core/json/describe.hpp"
#include "core/json/parse.hpp"
#include "core/json/writer.hpp"

namespace zuvo::json {

// Reads a T from a parsed value; the failure is one line such as "missing field `url`".
template <class T>
std::expected<T, std::string> read_value(const nlohmann::json& value) {
    ValueReader reader;
    T out{};
    if (!Codec<T>::read(reader, value, out)) {
        return std::unexpected(reader.take_error());
    }
    return out;
}

// Reads a T from the whole text (nothing but whitespace around it); failures end with
// " at line L column C".
template <class T>
std::expected<T, std::string> read_text(std::string_view text) {
    TextReader reader(text);
    T out{};
    if (!Codec<T>::read(reader, out) || !reader.finish()) {
        return std::unexpected(reader.error_text());
    }
    return out;
}

// Appends the JSON text of a value, compact unless another layout is asked for.
template <class T>
void write_to(std::string& out, const T& value, Layout layout = Layout::Compact) {
    Writer writer(out, layout);
    Codec<T>::write(writer, value);
}

template <class T>
std::string write(const T& value, Layout layout = Layout::Compact) {
    std::string out;
    out.reserve(128);
    write_to(out, value, layout);
    return out;
}

}  // namespace zuvo::json
