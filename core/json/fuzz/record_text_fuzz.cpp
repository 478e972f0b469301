// Any bytes read as a record from text: refused, or read into a record whose written form
// reads back to the same text.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json/json.hpp"

namespace {

namespace json = zuvo::json;

enum class Colour { Red, Green };
// The description is a free function because an enum can hold no static member; the
// json::Type<Colour> argument selects it.
constexpr auto json_description(json::Type<Colour>) {
    return json::enumeration<Colour>({{Colour::Red, "red"}, {Colour::Green, "green"}});
}

// Covers a nested record that refuses unknown keys, so {"name":"a","x":1} fails; bytes may be left
// out, name may not.
struct Inner {
    std::string name;
    std::vector<std::uint8_t> bytes;
    static constexpr auto json_description = json::record("Inner", json::field("name", &Inner::name),
                                                          json::field("bytes", &Inner::bytes).defaulted())
                                                 .refuse_unknown_keys();
};

// The field is required and limited to 16 bits: a code of 65535 reads, 65536 is an invalid value.
struct Stop {
    std::uint16_t code = 0;
    static constexpr auto json_description = json::record("Stop", json::field("code", &Stop::code));
};
struct Go {
    static constexpr auto json_description = json::record<Go>("Go");
};
using Command = std::variant<Stop, Go>;
using Either = std::variant<Stop, std::tuple<std::string, double>>;
// Alternatives are tried in order: [5] reads as the array form of Stop, while ["a",1.5] fails
// there, since "a" is no integer, and reads as the tuple.
constexpr auto json_description(json::Type<Either>) {
    return json::untagged<Either>("Either");
}
constexpr auto json_description(json::Type<Command>) {
    return json::tagged<Command>("Command", "type", json::variant<Stop>("stop"), json::variant<Go>("go"));
}

// In object form id is the one key an input must give: size may be absent as an optional, and the
// rest are defaulted.
struct Outer {
    std::string id;
    std::optional<std::uint64_t> size;
    std::int64_t offset = 0;
    double ratio = 0;
    bool flag = false;
    std::map<std::string, std::string> headers;
    std::vector<Inner> items;
    std::optional<Colour> colour;
    std::optional<Command> command;
    nlohmann::json extra;
    std::optional<Either> either;

    static constexpr auto json_description = json::record(
        "Outer", json::field("id", &Outer::id), json::field("size", &Outer::size),
        json::field("offset", &Outer::offset).defaulted(), json::field("ratio", &Outer::ratio).defaulted(),
        json::field("flag", &Outer::flag).defaulted(), json::field("headers", &Outer::headers).defaulted(),
        json::field("items", &Outer::items).defaulted(), json::field("colour", &Outer::colour).defaulted(),
        json::field("command", &Outer::command).defaulted(), json::field("extra", &Outer::extra).defaulted(),
        json::field("either", &Outer::either).defaulted());
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto record = json::read_text<Outer>(text);
    // The value path is run without comparing its result, because the two may differ: parse keeps
    // the last of a repeated key, which read_text refuses.
    if (const auto value = json::parse(text)) {
        (void)json::read_value<Outer>(*value);
    }
    if (!record) {
        return 0;
    }
    const std::string written = json::write(*record);
    const auto again = json::read_text<Outer>(written);
    // Outer defines no equality, so the written texts are compared instead. The failed read is
    // tested first, since *again needs a value.
    if (!again || json::write(*again) != written) {
        std::abort();
    }
    return 0;
}
