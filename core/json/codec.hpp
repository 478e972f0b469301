/*
 * Converts C++ values to JSON and back, with the code for each field type chosen at compile time
 * through `Codec<T>`. Reading comes in two forms that run side by side, one over a parsed nlohmann
 * value and one straight over text, so a change to one usually needs its twin changed too.
 * Containers call the codec of their elements, and records, enumerations and variants go through
 * the `read_described` and `write_described` overloads, picked by the type of `description<T>`. A
 * failure is passed up as false with its text in the reader, and the target may then be partly
 * filled.
 */
#pragma once

#include <array>
#include <bitset>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/describe.hpp"
#include "core/json/messages.hpp"
#include "core/json/text_reader.hpp"
#include "core/json/writer.hpp"

// How each field type is read from a JSON value, read from JSON text and written. Codec<T> has
//   static bool read(ValueReader&, const nlohmann::json&, T&);
//   static bool read(TextReader&, T&);
//   static void write(Writer&, const T&);
// A read that fails leaves its text in the reader and returns false. Types with a description
// (describe.hpp) get their codec from it; a new kind of field is added by one more
// specialisation.
namespace zuvo::json {

// The failure slot of a reading from a parsed value.
class ValueReader {
public:
    // Answers false so that a caller can write `return reader.fail(...)`. A later failure
    // overwrites an earlier one, so callers return at once and do not add a second text.
    bool fail(std::string message) {
        m_error = std::move(message);
        return false;
    }
    bool refuse_type(const nlohmann::json& value, std::string_view expected) {
        return fail(invalid_type(describe_value(value), expected));
    }
    std::string take_error() { return std::move(m_error); }

private:
    std::string m_error;
};

// Left without a body, so a field type that has no specialisation stops the build instead of being
// read in some default way.
template <class T>
struct Codec;

// The items of an array read from the text one by one with `read_item()`, which reads the item at
// the reader's place; anything but an array is refused as `expected`.
template <class ReadItem>
bool read_array_items(TextReader& reader, std::string_view expected, ReadItem read_item) {
    if (reader.peek() != '[') {
        return reader.refuse_unexpected(expected);
    }
    if (!reader.begin_array()) {
        return false;
    }
    bool first = true;
    while (true) {
        if (const TextReader::Step step = reader.array_step(first); step != TextReader::Step::Item) {
            return step == TextReader::Step::End;
        }
        if (!read_item()) {
            return false;
        }
    }
}

// An array of exactly `length` items read from the text with `read_item(index)`; a shorter or a
// longer one fails with its length, and anything but an array is refused as `expected`.
template <class ReadItem>
bool read_fixed_array_items(TextReader& reader, const std::string& expected, std::size_t length,
                            ReadItem read_item) {
    if (reader.peek() != '[') {
        return reader.refuse_unexpected(expected);
    }
    if (!reader.begin_array()) {
        return false;
    }
    bool first = true;
    // `index` is also the number of items read so far. With a length of 3 and the text `[1,2]`,
    // the steps at 0 and 1 give items and the one at 2 gives End, so the failure begins "invalid
    // length 2".
    for (std::size_t index = 0; index < length; ++index) {
        switch (reader.array_step(first)) {
            case TextReader::Step::End:
                return reader.fail("invalid length " + std::to_string(index) + ", expected " + expected);
            case TextReader::Step::Failed:
                return false;
            case TextReader::Step::Item:
                break;
        }
        if (!read_item(index)) {
            return false;
        }
    }
    // The loop stops after the last wanted item without having seen the bracket, so the end is
    // still to be read. With a length of 0 no step has run and `first` is still true, which is why
    // it is handed on.
    return reader.end_fixed_array(first);
}

// The elements of a parsed array of exactly `length` items, or null with the failure set.
inline const nlohmann::json::array_t* fixed_array_elements(ValueReader& reader, const nlohmann::json& value,
                                                           std::size_t length, const std::string& expected) {
    // `get_ptr` gives null for another type instead of throwing. The pointer returned points into
    // `value`, so it is good only while `value` lives and is not changed.
    const auto* elements = value.get_ptr<const nlohmann::json::array_t*>();
    if (elements == nullptr) {
        reader.refuse_type(value, expected);
        return nullptr;
    }
    // Both lengths are checked before an element is read, so callers can index from 0 to `length -
    // 1` without a check of their own.
    if (elements->size() < length) {
        reader.fail("invalid length " + std::to_string(elements->size()) + ", expected " + expected);
        return nullptr;
    }
    if (elements->size() > length) {
        reader.fail("invalid length " + std::to_string(elements->size()) +
                    ", expected fewer elements in array");
        return nullptr;
    }
    return elements;
}

namespace detail {

// JSON numbers begin with a minus or a digit, so `+1` and `.5` are refused as the wrong type and
// do not reach the number reader.
inline bool is_number_start(int next) {
    return next == '-' || (next >= '0' && next <= '9');
}

// The unsigned test comes first because nlohmann answers true to `is_number_integer` for unsigned
// numbers as well. A signed number that is not below zero, such as a 5 built from an `int`, is
// folded into the unsigned kind, so Negative holds only values below zero. The unsigned branches
// set no kind and rely on a fresh `Number` being Unsigned. The value must be a number, as the last
// branch takes anything else for a float.
inline Number number_of(const nlohmann::json& value) {
    Number number;
    if (value.is_number_unsigned()) {
        number.unsigned_value = value.get<std::uint64_t>();
    } else if (value.is_number_integer()) {
        const auto signed_value = value.get<std::int64_t>();
        if (signed_value >= 0) {
            number.unsigned_value = static_cast<std::uint64_t>(signed_value);
        } else {
            number.kind = Number::Kind::Negative;
            number.negative_value = signed_value;
        }
    } else {
        number.kind = Number::Kind::Float;
        number.float_value = value.get<double>();
    }
    return number;
}

template <class T>
constexpr std::string_view integer_name() {
    constexpr bool is_signed = std::is_signed_v<T>;
    switch (sizeof(T)) {
        case 1:
            return is_signed ? "i8" : "u8";
        case 2:
            return is_signed ? "i16" : "u16";
        case 4:
            return is_signed ? "i32" : "u32";
        default:
            return is_signed ? "i64" : "u64";
    }
}

// Takes an integer of the field's range; the failure text otherwise.
template <class T>
std::optional<std::string> take_integer(const Number& number, T& out) {
    constexpr std::string_view expected = integer_name<T>();
    switch (number.kind) {
        case Number::Kind::Unsigned:
            // Compared as 64-bit unsigned, which loses nothing because the largest value of `T` is
            // never negative. For `std::uint8_t`, 255 is taken and 256 is an invalid value; for
            // `std::int8_t` the last one taken is 127.
            if (number.unsigned_value <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
                out = static_cast<T>(number.unsigned_value);
                return std::nullopt;
            }
            return invalid_value(describe_unsigned(number.unsigned_value), expected);
        case Number::Kind::Negative:
            // An unsigned `T` has no room for a value below zero, so the test is compiled out and
            // the failure below is reached at once. For `std::int8_t`, -128 is taken and -129 is
            // refused.
            if constexpr (std::is_signed_v<T>) {
                if (number.negative_value >= static_cast<std::int64_t>(std::numeric_limits<T>::min())) {
                    out = static_cast<T>(number.negative_value);
                    return std::nullopt;
                }
            }
            return invalid_value(describe_signed(number.negative_value), expected);
        case Number::Kind::Float:
            break;
    }
    // A float is refused by its kind and not by its value, so 2.0 fails for an integer field just
    // as 2.5 does.
    return invalid_type(describe_float(number.float_value), expected);
}

inline double double_of(const Number& number) {
    switch (number.kind) {
        case Number::Kind::Unsigned:
            // Integers above 2^53 may be rounded here: 9007199254740993 becomes 9007199254740992.
            return static_cast<double>(number.unsigned_value);
        case Number::Kind::Negative:
            return static_cast<double>(number.negative_value);
        case Number::Kind::Float:
            break;
    }
    return number.float_value;
}

}  // namespace detail

template <>
struct Codec<std::string> {
    static bool read(ValueReader& reader, const nlohmann::json& value, std::string& out) {
        if (const auto* text = value.get_ptr<const std::string*>()) {
            out = *text;
            return true;
        }
        return reader.refuse_type(value, "a string");
    }
    static bool read(TextReader& reader, std::string& out) {
        if (reader.peek() == '"') {
            return reader.read_string(out);
        }
        return reader.refuse_unexpected("a string");
    }
    static void write(Writer& writer, const std::string& value) { writer.write_string(value); }
};

template <>
struct Codec<bool> {
    static bool read(ValueReader& reader, const nlohmann::json& value, bool& out) {
        if (value.is_boolean()) {
            out = value.get<bool>();
            return true;
        }
        return reader.refuse_type(value, "a boolean");
    }
    static bool read(TextReader& reader, bool& out) {
        const int next = reader.peek();
        if (next == 't' || next == 'f') {
            return reader.read_boolean(out);
        }
        return reader.refuse_unexpected("a boolean");
    }
    static void write(Writer& writer, bool value) { writer.write_boolean(value); }
};

// u8, u16, u32, u64 (and the unsigned size type, the same type here), i8 to i64: only integers
// written without fraction or exponent; out of range is an invalid value, a float an invalid type.
template <class T>
requires std::integral<T> &&(!std::same_as<T, bool>)&&(!std::same_as<T, char>)struct Codec<T> {
    static bool read(ValueReader& reader, const nlohmann::json& value, T& out) {
        // Needed before `number_of`, which would treat a string or a boolean as a float.
        if (!value.is_number()) {
            return reader.refuse_type(value, detail::integer_name<T>());
        }
        if (auto failure = detail::take_integer(detail::number_of(value), out)) {
            return reader.fail(std::move(*failure));
        }
        return true;
    }
    static bool read(TextReader& reader, T& out) {
        if (!detail::is_number_start(reader.peek())) {
            return reader.refuse_unexpected(detail::integer_name<T>());
        }
        Number number;
        if (!reader.read_number(number)) {
            return false;
        }
        if (auto failure = detail::take_integer(number, out)) {
            return reader.fail(std::move(*failure));
        }
        return true;
    }
    static void write(Writer& writer, T value) {
        if constexpr (std::is_signed_v<T>) {
            writer.write_signed(value);
        } else {
            writer.write_unsigned(value);
        }
    }
};

// f32 and f64: any number.
template <std::floating_point T>
struct Codec<T> {
    static constexpr std::string_view expected = sizeof(T) == 4 ? "f32" : "f64";

    static bool read(ValueReader& reader, const nlohmann::json& value, T& out) {
        if (!value.is_number()) {
            return reader.refuse_type(value, expected);
        }
        out = static_cast<T>(detail::double_of(detail::number_of(value)));
        return true;
    }
    static bool read(TextReader& reader, T& out) {
        if (!detail::is_number_start(reader.peek())) {
            return reader.refuse_unexpected(expected);
        }
        Number number;
        if (!reader.read_number(number)) {
            return false;
        }
        out = static_cast<T>(detail::double_of(number));
        return true;
    }
    static void write(Writer& writer, T value) {
        // A float sent through `write_double` would be widened first and show digits that mean
        // nothing for it: 0.1f is 0.10000000149011612 as a double.
        if constexpr (sizeof(T) == 4) {
            writer.write_float(value);
        } else {
            writer.write_double(value);
        }
    }
};

// null is absent; anything else is read as T.
template <class T>
struct Codec<std::optional<T>> {
    static bool read(ValueReader& reader, const nlohmann::json& value, std::optional<T>& out) {
        if (value.is_null()) {
            out.reset();
            return true;
        }
        // `emplace()` puts a default `T` in place and reads into it, so after a failure `out`
        // holds a value, though perhaps an unfinished one. As null is caught above, an optional of
        // `nlohmann::json` is never filled with a JSON null by this path.
        return Codec<T>::read(reader, value, out.emplace());
    }
    static bool read(TextReader& reader, std::optional<T>& out) {
        if (reader.peek() == 'n') {
            out.reset();
            return reader.read_null();
        }
        return Codec<T>::read(reader, out.emplace());
    }
    static void write(Writer& writer, const std::optional<T>& value) {
        if (!value) {
            writer.write_null();
            return;
        }
        Codec<T>::write(writer, *value);
    }
};

// A list, and with T = std::uint8_t a byte list (an array of u8).
template <class T, class Allocator>
struct Codec<std::vector<T, Allocator>> {
    static bool read(ValueReader& reader, const nlohmann::json& value, std::vector<T, Allocator>& out) {
        const auto* elements = value.get_ptr<const nlohmann::json::array_t*>();
        if (elements == nullptr) {
            return reader.refuse_type(value, "a sequence");
        }
        // Old elements go only once the type is known to fit, whereas the text form below clears
        // first. Elements are read in place, so after a failure the last one in the list may be
        // half read.
        out.clear();
        out.reserve(elements->size());
        for (const auto& element : *elements) {
            if (!Codec<T>::read(reader, element, out.emplace_back())) {
                return false;
            }
        }
        return true;
    }
    static bool read(TextReader& reader, std::vector<T, Allocator>& out) {
        out.clear();
        return read_array_items(reader, "a sequence",
                                [&] { return Codec<T>::read(reader, out.emplace_back()); });
    }
    static void write(Writer& writer, const std::vector<T, Allocator>& value) {
        writer.open_array();
        bool first = true;
        for (const auto& element : value) {
            writer.next_item(first);
            first = false;
            Codec<T>::write(writer, element);
        }
        writer.close_array(value.empty());
    }
};

// Exactly N elements: "an array of length N".
template <class T, std::size_t N>
struct Codec<std::array<T, N>> {
    static std::string expected() { return "an array of length " + std::to_string(N); }

    static bool read(ValueReader& reader, const nlohmann::json& value, std::array<T, N>& out) {
        const auto* elements = fixed_array_elements(reader, value, N, expected());
        if (elements == nullptr) {
            return false;
        }
        for (std::size_t index = 0; index < N; ++index) {
            if (!Codec<T>::read(reader, (*elements)[index], out[index])) {
                return false;
            }
        }
        return true;
    }
    static bool read(TextReader& reader, std::array<T, N>& out) {
        return read_fixed_array_items(reader, expected(), N,
                                      [&](std::size_t index) { return Codec<T>::read(reader, out[index]); });
    }
    static void write(Writer& writer, const std::array<T, N>& value) {
        writer.open_array();
        for (std::size_t index = 0; index < N; ++index) {
            writer.next_item(index == 0);
            Codec<T>::write(writer, value[index]);
        }
        writer.close_array(N == 0);
    }
};

namespace detail {

// Fixed-size sequences (tuples and pairs): "a tuple of size N".
template <class Tuple>
struct TupleCodec {
    static constexpr std::size_t size = std::tuple_size_v<Tuple>;
    static std::string expected() { return "a tuple of size " + std::to_string(size); }

    static bool read(ValueReader& reader, const nlohmann::json& value, Tuple& out) {
        const auto* elements = fixed_array_elements(reader, value, size, expected());
        if (elements == nullptr) {
            return false;
        }
        // The fold over `&&` goes from left to right and stops at the first element that fails, so
        // the reader keeps that element's text. With no elements it answers true.
        return [&]<std::size_t... Index>(std::index_sequence<Index...>) {
            return (Codec<std::tuple_element_t<Index, Tuple>>::read(reader, (*elements)[Index],
                                                                    std::get<Index>(out)) &&
                    ...);
        }
        (std::make_index_sequence<size>{});
    }
    static bool read(TextReader& reader, Tuple& out) {
        return read_fixed_array_items(reader, expected(), size, [&](std::size_t index) {
            // Only the element at `index` is read; the others answer true.
            return [&]<std::size_t... Index>(std::index_sequence<Index...>) {
                // Turns the run-time `index` into the compile-time one that `std::get` needs. For
                // index 1 of three elements, 0 answers true, 1 is read, and 2 answers true or is
                // not reached if the read failed; so one call reads one element.
                return ((Index != index ||
                         Codec<std::tuple_element_t<Index, Tuple>>::read(reader, std::get<Index>(out))) &&
                        ...);
            }
            (std::make_index_sequence<size>{});
        });
    }
    static void write(Writer& writer, const Tuple& value) {
        writer.open_array();
        bool first = true;
        std::apply(
            [&](const auto&... element) {
                const auto write_one = [&](const auto& each) {
                    writer.next_item(first);
                    first = false;
                    Codec<std::decay_t<decltype(each)>>::write(writer, each);
                };
                (void)write_one;
                (write_one(element), ...);
            },
            value);
        writer.close_array(first);
    }
};

}  // namespace detail

template <class... Elements>
struct Codec<std::tuple<Elements...>> : detail::TupleCodec<std::tuple<Elements...>> {};

// `std::get`, `std::tuple_size_v` and `std::apply` work on pairs too, so a pair shares the code of
// a tuple and is written as an array of two.
template <class First, class Second>
struct Codec<std::pair<First, Second>> : detail::TupleCodec<std::pair<First, Second>> {};

// A free map from text: kept and written in ascending byte order of the key.
template <class V, class Compare, class Allocator>
struct Codec<std::map<std::string, V, Compare, Allocator>> {
    using Map = std::map<std::string, V, Compare, Allocator>;

    static bool read(ValueReader& reader, const nlohmann::json& value, Map& out) {
        const auto* members = value.get_ptr<const nlohmann::json::object_t*>();
        if (members == nullptr) {
            return reader.refuse_type(value, "a map");
        }
        out.clear();
        for (const auto& [key, member] : *members) {
            V read_value{};
            if (!Codec<V>::read(reader, member, read_value)) {
                return false;
            }
            out.insert_or_assign(key, std::move(read_value));
        }
        return true;
    }
    static bool read(TextReader& reader, Map& out) {
        if (reader.peek() != '{') {
            return reader.refuse_unexpected("a map");
        }
        if (!reader.begin_object()) {
            return false;
        }
        out.clear();
        bool first = true;
        while (true) {
            std::string_view key;
            if (const TextReader::Step step = reader.object_step(first, key);
                step != TextReader::Step::Item) {
                return step == TextReader::Step::End;
            }
            // The key is a view handed out by the reader, and reading the value moves that reader
            // on, so it is copied first. The colon is not read here: `object_step` has dealt with
            // it, unlike `object_key_step`, after which records call `read_colon`.
            std::string owned_key(key);
            V read_value{};
            if (!Codec<V>::read(reader, read_value)) {
                return false;
            }
            out.insert_or_assign(std::move(owned_key), std::move(read_value));
        }
    }
    static void write(Writer& writer, const Map& value) {
        writer.open_object();
        bool first = true;
        for (const auto& [key, member] : value) {
            writer.next_item(first);
            first = false;
            writer.write_key(key);
            Codec<V>::write(writer, member);
        }
        writer.close_object(value.empty());
    }
};

// Any JSON value, kept as given.
template <>
struct Codec<nlohmann::json> {
    static bool read(ValueReader&, const nlohmann::json& value, nlohmann::json& out) {
        out = value;
        return true;
    }
    static bool read(TextReader& reader, nlohmann::json& out) { return reader.parse_value(out); }
    static void write(Writer& writer, const nlohmann::json& value) { writer.write_value(value); }
};

namespace detail {

template <class Field>
using MemberOf = typename std::decay_t<Field>::MemberType;

// Calls visit(field, index) for the field whose key is `key`: -1 when none has it, else whether
// the visit succeeded.
template <class R, class Visit>
int match_field(const R& record, std::string_view key, Visit&& visit) {
    // The fold ends at the first key that matches, since that branch answers true whatever the
    // visit gave; the visit's own answer goes into `result` as 1 or 0. Each key passed over raises
    // `index`, so for the third field the visitor gets 2, its place in the `taken` bits.
    int result = -1;
    std::size_t index = 0;
    std::apply(
        [&](const auto&... each) {
            (void)((key == each.key ? (result = visit(each, index) ? 1 : 0, true) : (++index, false)) || ...);
        },
        record.fields);
    return result;
}

// Gives the first required field, in the order of the description, whose bit is not set. `index`
// must rise for each field, also once one is found or when it is not required, to stay in step
// with the bits.
template <class R>
std::optional<std::string_view> first_missing(const R& record, const std::bitset<R::size>& taken) {
    std::optional<std::string_view> missing;
    std::size_t index = 0;
    std::apply(
        [&](const auto&... each) {
            const auto check = [&](const auto& field) {
                if (!missing && !taken[index] && field.presence == Presence::Required) {
                    missing = field.key;
                }
                ++index;
            };
            (void)check;
            (check(each), ...);
        },
        record.fields);
    return missing;
}

// Which wording a record read from an array uses when elements are left over.
enum class Leftover { FewerElementsInArray, ElementsInSequence };

template <class R>
bool read_record_members(ValueReader& reader, const nlohmann::json::object_t& members,
                         typename R::ValueType& out, const R& record, std::string_view tag_key = {}) {
    // Members come in the order of nlohmann's object, which sorts by key, so with several faulty
    // members the one reported has the smallest key and need not be the first in the text. `out`
    // is filled as the members come; fields without a member keep the value they had.
    std::bitset<R::size> taken;
    for (const auto& [key, value] : members) {
        // A tagged record passes its whole object, so the tag has to be stepped over or it would
        // count as an unknown key. An empty `tag_key` means there is no tag.
        if (!tag_key.empty() && key == tag_key) {
            continue;
        }
        const int matched = match_field(record, key, [&](const auto& field, std::size_t index) {
            if (taken[index]) {
                return reader.fail(duplicate_field(key));
            }
            taken.set(index);
            return Codec<MemberOf<decltype(field)>>::read(reader, value, out.*field.member);
        });
        // 0 means the field was found but failed, with the text already set; -1 means no field has
        // the key, which is passed over unless the record refuses unknown keys.
        if (matched == 0) {
            return false;
        }
        if (matched < 0 && record.unknown_keys == UnknownKeys::Refuse) {
            return reader.fail(unknown_field(key, record.keys()));
        }
    }
    // Can be judged only after the last member. Fields that are not Required may be absent and
    // keep what `out` held.
    if (const auto missing = first_missing(record, taken)) {
        return reader.fail(missing_field(*missing));
    }
    return true;
}

template <class R>
bool read_record_elements(ValueReader& reader, std::span<const nlohmann::json> elements,
                          typename R::ValueType& out, const R& record, std::string_view enclosing,
                          Leftover leftover, std::size_t whole_length) {
    // `next` counts elements used and `index` counts fields passed; they part once the elements
    // run out. For three fields and `[1]`, where the second is Defaulted and the third is not, the
    // second keeps its value and the third fails as too short at position 2.
    std::size_t next = 0;
    std::size_t index = 0;
    bool good = true;
    const auto read_one = [&](const auto& field) {
        const std::size_t position = index++;
        // The fold over the fields cannot stop midway, so after a failure the remaining calls do
        // nothing and leave the first text in place.
        if (!good) {
            return;
        }
        if (next < elements.size()) {
            good = Codec<MemberOf<decltype(field)>>::read(reader, elements[next++], out.*field.member);
        } else if (field.presence != Presence::Defaulted) {
            // Stricter than the object form: a field that is neither Required nor Defaulted may be
            // absent from an object, but not from an array.
            good = reader.fail(too_short(position, record_label(enclosing, record.name), R::size));
        }
    };
    std::apply(
        [&](const auto&... each) {
            (void)read_one;
            (read_one(each), ...);
        },
        record.fields);
    if (!good || next == elements.size()) {
        return good;
    }
    // Without `counts_extra_elements`, a record of two fields given `[1,2,3]` fails with "invalid
    // length 3, expected fewer elements in array". The other wording counts only the elements
    // handed in, so a tagged `["move",1,2]` with one field fails with "invalid length 2, expected
    // 1 element in sequence".
    if (leftover == Leftover::FewerElementsInArray) {
        return reader.fail("invalid length " + std::to_string(whole_length) +
                           ", expected fewer elements in array");
    }
    return reader.fail("invalid length " + std::to_string(elements.size()) + ", expected " +
                       std::to_string(next) + (next == 1 ? " element in sequence" : " elements in sequence"));
}

template <class T, class... Fields>
bool read_described(ValueReader& reader, const nlohmann::json& value, T& out,
                    const Record<T, Fields...>& record) {
    if (const auto* members = value.get_ptr<const nlohmann::json::object_t*>()) {
        return read_record_members(reader, *members, out, record);
    }
    if (const auto* elements = value.get_ptr<const nlohmann::json::array_t*>()) {
        return read_record_elements(
            reader, std::span<const nlohmann::json>(*elements), out, record, {},
            record.counts_extra_elements ? Leftover::ElementsInSequence : Leftover::FewerElementsInArray,
            elements->size());
    }
    return reader.refuse_type(value, record_label({}, record.name));
}

template <class T, class... Fields>
bool read_described(TextReader& reader, T& out, const Record<T, Fields...>& record) {
    using R = Record<T, Fields...>;
    const int next = reader.peek();
    if (next == '{') {
        if (!reader.begin_object()) {
            return false;
        }
        std::bitset<R::size> taken;
        bool first = true;
        while (true) {
            std::string_view key;
            // This step stops before the colon, so that a repeated key is refused before the colon
            // and the value after it are read.
            const TextReader::Step step = reader.object_key_step(first, key);
            if (step == TextReader::Step::End) {
                break;
            }
            if (step == TextReader::Step::Failed) {
                return false;
            }
            const int matched = match_field(record, key, [&](const auto& field, std::size_t index) {
                if (taken[index]) {
                    return reader.fail_repeated_key(duplicate_field(key));
                }
                taken.set(index);
                return reader.read_colon() &&
                       Codec<MemberOf<decltype(field)>>::read(reader, out.*field.member);
            });
            if (matched == 0) {
                return false;
            }
            if (matched < 0) {
                // The colon is read before the key is refused, so a missing colon is reported
                // ahead of an unknown key. An accepted unknown key still needs its value skipped,
                // as the next step expects to stand after it.
                if (!reader.read_colon()) {
                    return false;
                }
                if (record.unknown_keys == UnknownKeys::Refuse) {
                    return reader.fail(unknown_field(key, record.keys()));
                }
                if (!reader.skip_value()) {
                    return false;
                }
            }
        }
        if (const auto missing = first_missing(record, taken)) {
            return reader.fail(missing_field(*missing));
        }
        return true;
    }
    if (next != '[') {
        return reader.refuse_unexpected(record_label({}, record.name));
    }
    if (!reader.begin_array()) {
        return false;
    }
    bool first = true;
    // Set once the closing bracket has been met: `array_step` is not called again after it, and
    // the fields left over are judged by their presence alone.
    bool ended = false;
    bool good = true;
    std::size_t index = 0;
    const auto read_one = [&](const auto& field) {
        const std::size_t position = index++;
        if (!good) {
            return;
        }
        if (!ended) {
            const TextReader::Step step = reader.array_step(first);
            if (step == TextReader::Step::Failed) {
                good = false;
                return;
            }
            if (step == TextReader::Step::Item) {
                good = Codec<MemberOf<decltype(field)>>::read(reader, out.*field.member);
                return;
            }
            ended = true;
        }
        if (field.presence != Presence::Defaulted) {
            good = reader.fail(too_short(position, record_label({}, record.name), R::size));
        }
    };
    std::apply(
        [&](const auto&... each) {
            (void)read_one;
            (read_one(each), ...);
        },
        record.fields);
    // With `ended` set the bracket is already behind the reader. Otherwise the fields took one
    // element each, and what follows is still to be read: the bracket, or an element too many.
    if (!good || ended) {
        return good;
    }
    return reader.end_fixed_array(first);
}

template <class Field, class Member>
bool is_omitted(const Field& field, const Member& member) {
    // A rule that does not suit the member's type omits nothing: WhenFalse on a number, say,
    // writes the number even when it is 0.
    switch (field.omission) {
        case Omission::Never:
            return false;
        case Omission::WhenAbsent:
            if constexpr (IsOptional<Member>::value) {
                return !member.has_value();
            }
            return false;
        case Omission::WhenFalse:
            if constexpr (std::is_same_v<Member, bool>) {
                return !member;
            }
            return false;
        case Omission::WhenEmpty:
            // For an optional, only the missing value counts as empty; one that holds an empty
            // list is written as `[]`.
            if constexpr (IsOptional<Member>::value) {
                return !member.has_value();
            } else if constexpr (requires { member.empty(); }) {
                return member.empty();
            }
            return false;
    }
    return false;
}

// Writes the members that are not omitted; answers whether the object is still without members.
template <class R>
bool write_fields(Writer& writer, const typename R::ValueType& value, const R& record, bool first) {
    // `first` comes in false when the caller has already written a member, as with a tag, so that
    // the first field gets its separator too. A `first` that stays true to the end tells the
    // caller that the object is empty.
    const auto write_one = [&](const auto& field) {
        const auto& member = value.*field.member;
        if (is_omitted(field, member)) {
            return;
        }
        writer.next_item(first);
        first = false;
        writer.write_key(field.key);
        Codec<MemberOf<decltype(field)>>::write(writer, member);
    };
    std::apply(
        [&](const auto&... each) {
            (void)write_one;
            (write_one(each), ...);
        },
        record.fields);
    return first;
}

template <class T, class... Fields>
void write_described(Writer& writer, const T& value, const Record<T, Fields...>& record) {
    writer.open_object();
    writer.close_object(write_fields(writer, value, record, true));
}

// Enumerations.

template <class Reader, class E, std::size_t N>
bool take_enumeration_name(Reader& reader, std::string_view name, E& out,
                           const Enumeration<E, N>& enumeration) {
    // Names are compared byte for byte, so case counts. Several names may stand for one value;
    // reading takes each of them, writing uses the one listed first.
    for (const auto& each : enumeration.names) {
        if (each.name == name) {
            out = each.value;
            return true;
        }
    }
    return reader.fail(unknown_variant(name, enumeration.keys()));
}

inline constexpr std::string_view single_key_map = "invalid value: map, expected map with a single key";

template <class E, std::size_t N>
bool read_described(ValueReader& reader, const nlohmann::json& value, E& out,
                    const Enumeration<E, N>& enumeration) {
    // Two forms are read: the bare name, as in `"red"`, and, unless `names_only` is set, an object
    // whose only key is the name and whose member is null, as in `{"red":null}`. `{"red":{}}`
    // passes only with `empty_map_is_unit`.
    if (const auto* name = value.get_ptr<const std::string*>()) {
        return take_enumeration_name(reader, *name, out, enumeration);
    }
    if (enumeration.names_only) {
        return reader.refuse_type(value, "a string");
    }
    const auto* members = value.get_ptr<const nlohmann::json::object_t*>();
    if (members == nullptr) {
        return reader.refuse_type(value, "string or map");
    }
    if (members->size() != 1) {
        return reader.fail(std::string(single_key_map));
    }
    // `out` is set before the member is checked and so may change even when the read fails.
    const auto& [name, member] = *members->begin();
    if (!take_enumeration_name(reader, name, out, enumeration)) {
        return false;
    }
    const bool empty_map = enumeration.empty_map_is_unit && member.is_object() && member.empty();
    if (!member.is_null() && !empty_map) {
        return reader.refuse_type(member, enumeration.unit_expected);
    }
    return true;
}

template <class E, std::size_t N>
bool read_described(TextReader& reader, E& out, const Enumeration<E, N>& enumeration) {
    const int next = reader.peek();
    if (next == '"') {
        std::string name;
        return reader.read_string(name) && take_enumeration_name(reader, name, out, enumeration);
    }
    if (enumeration.names_only) {
        return reader.refuse_unexpected("a string");
    }
    if (next != '{') {
        return reader.refuse_unexpected("string or map");
    }
    if (!reader.begin_object()) {
        return false;
    }
    bool first = true;
    std::string_view key;
    // Here an end at once means `{}`, which has no key and fails, the reverse of what End means at
    // the last step below.
    switch (reader.object_step(first, key)) {
        case TextReader::Step::End:
            return reader.fail(std::string(single_key_map));
        case TextReader::Step::Failed:
            return false;
        case TextReader::Step::Item:
            break;
    }
    // The name is looked up while `key` still refers to it, before the reader goes on to the
    // member. So an unknown name is reported ahead of a second key, whereas the parsed form counts
    // the keys first.
    if (!take_enumeration_name(reader, key, out, enumeration)) {
        return false;
    }
    if (enumeration.empty_map_is_unit && reader.peek() == '{') {
        nlohmann::json unit;
        if (!reader.parse_value(unit)) {
            return false;
        }
        if (!unit.empty()) {
            return reader.fail(invalid_type(describe_value(unit), enumeration.unit_expected));
        }
    } else if (reader.peek() != 'n') {
        return reader.refuse_unexpected(enumeration.unit_expected);
    } else if (!reader.read_null()) {
        return false;
    }
    // `key` is used again only to receive a second key. End is now the good outcome, and an Item
    // means there is more than one key.
    if (const TextReader::Step step = reader.object_step(first, key); step != TextReader::Step::Item) {
        return step == TextReader::Step::End;
    }
    return reader.fail(std::string(single_key_map));
}

template <class E, std::size_t N>
void write_described(Writer& writer, const E& value, const Enumeration<E, N>& enumeration) {
    for (const auto& each : enumeration.names) {
        if (each.value == value) {
            writer.write_string(each.name);
            return;
        }
    }
    writer.write_null();
}

// Tagged records.

// Calls visit(case) for the case named `name`: -1 when none is, else whether the visit succeeded.
template <class Tag, class Visit>
int match_case(const Tag& tagged, std::string_view name, Visit&& visit) {
    // Works as `match_field` does: 1 or 0 for the visit's answer, and -1 left standing when no
    // case has the name.
    int result = -1;
    std::apply(
        [&](const auto&... each) {
            (void)((name == each.name ? (result = visit(each) ? 1 : 0, true) : false) || ...);
        },
        tagged.cases);
    return result;
}

template <class V, class... Cases>
bool read_described(ValueReader& reader, const nlohmann::json& value, V& out,
                    const Tagged<V, Cases...>& tagged) {
    const auto tag_name = [&](const nlohmann::json& tag) -> const std::string* {
        const auto* name = tag.get_ptr<const std::string*>();
        if (name == nullptr) {
            reader.refuse_type(tag, "variant identifier");
        }
        return name;
    };
    if (const auto* members = value.get_ptr<const nlohmann::json::object_t*>()) {
        const auto tag = members->find(tagged.tag_key);
        if (tag == members->end()) {
            return reader.fail(missing_field(tagged.tag_key));
        }
        const std::string* name = tag_name(tag->second);
        if (name == nullptr) {
            return false;
        }
        const int matched = match_case(tagged, *name, [&](const auto& each) {
            using Alternative = typename std::decay_t<decltype(each)>::AlternativeType;
            // `emplace` drops what the variant held and starts from a default alternative, so a
            // failure further on leaves `out` changed. The tag key goes along so that the tag
            // itself is not refused as unknown.
            return read_record_members(reader, *members, out.template emplace<Alternative>(),
                                       description<Alternative>, tagged.tag_key);
        });
        // `fail` is called for -1 only; for 0 the reader already has the text of the field that
        // failed, which must not be overwritten.
        return matched < 0 ? reader.fail(unknown_variant(*name, tagged.keys())) : matched == 1;
    }
    if (const auto* elements = value.get_ptr<const nlohmann::json::array_t*>()) {
        // In the array form the tag comes first and the fields follow, as in `["move",3,4]`. An
        // empty array is treated as a missing tag, which also keeps `front()` valid.
        if (elements->empty()) {
            return reader.fail(missing_field(tagged.tag_key));
        }
        const std::string* name = tag_name(elements->front());
        if (name == nullptr) {
            return false;
        }
        const auto rest = std::span<const nlohmann::json>(*elements).subspan(1);
        const int matched = match_case(tagged, *name, [&](const auto& each) {
            using Alternative = typename std::decay_t<decltype(each)>::AlternativeType;
            return read_record_elements(reader, rest, out.template emplace<Alternative>(),
                                        description<Alternative>, tagged.name, Leftover::ElementsInSequence,
                                        elements->size());
        });
        return matched < 0 ? reader.fail(unknown_variant(*name, tagged.keys())) : matched == 1;
    }
    return reader.refuse_type(value, "internally tagged enum " + std::string(tagged.name));
}

template <class V, class... Cases>
void write_described(Writer& writer, const V& value, const Tagged<V, Cases...>& tagged) {
    std::visit(
        [&](const auto& alternative) {
            using Alternative = std::decay_t<decltype(alternative)>;
            std::string_view name;
            std::apply(
                [&](const auto&... each) {
                    (void)((std::is_same_v<typename std::decay_t<decltype(each)>::AlternativeType,
                                           Alternative>
                                ? (name = each.name, true)
                                : false) ||
                           ...);
                },
                tagged.cases);
            writer.open_object();
            // The tag is written as the first member, hence true here and false for the fields,
            // which then get their separators; the object is never closed as empty.
            writer.next_item(true);
            writer.write_key(tagged.tag_key);
            writer.write_string(name);
            writer.close_object(write_fields(writer, alternative, description<Alternative>, false));
        },
        value);
}

// Untagged variants.

inline std::string untagged_mismatch(std::string_view name) {
    return "data did not match any variant of untagged enum " + std::string(name);
}

template <class V>
bool read_described(ValueReader& reader, const nlohmann::json& value, V& out, const Untagged<V>& untagged) {
    // Spares the attempts and also keeps a record from being read out of an array, which its codec
    // would allow.
    if (untagged.objects_only && !value.is_object()) {
        return reader.fail(untagged_mismatch(untagged.name));
    }
    bool matched = false;
    // The first alternative that reads wins, so their order in the variant matters: with
    // `std::uint8_t` before `double`, 7 becomes the integer and 300 the double, while the other
    // way round `double` would take both.
    const auto try_one = [&]<std::size_t Index>(std::integral_constant<std::size_t, Index>) {
        using Alternative = std::variant_alternative_t<Index, V>;
        if (matched) {
            return;
        }
        // Each attempt has a reader and a candidate of its own, so its failure text is dropped and
        // a half-read candidate never reaches `out`.
        ValueReader attempt;
        Alternative candidate{};
        if (Codec<Alternative>::read(attempt, value, candidate)) {
            out = std::move(candidate);
            matched = true;
        }
    };
    [&]<std::size_t... Index>(std::index_sequence<Index...>) {
        (try_one(std::integral_constant<std::size_t, Index>{}), ...);
    }
    (std::make_index_sequence<std::variant_size_v<V>>{});
    if (!matched) {
        return reader.fail(untagged_mismatch(untagged.name));
    }
    return true;
}

template <class V>
void write_described(Writer& writer, const V& value, const Untagged<V>&) {
    std::visit(
        [&](const auto& alternative) {
            Codec<std::decay_t<decltype(alternative)>>::write(writer, alternative);
        },
        value);
}

// Tagged and untagged values are taken whole from the text first and then read as a value; a
// failure points at the end of that value.
template <class T, class D>
bool read_buffered(TextReader& reader, T& out, const D& described) {
    // The tag may stand behind other members, and untagged alternatives may need to read the value
    // several times, neither of which a single pass over the text allows.
    nlohmann::json buffered;
    if (!reader.buffer_value(buffered)) {
        return false;
    }
    ValueReader value_reader;
    if (!read_described(value_reader, buffered, out, described)) {
        return reader.fail(value_reader.take_error());
    }
    return true;
}

template <class V, class... Cases>
bool read_described(TextReader& reader, V& out, const Tagged<V, Cases...>& tagged) {
    return read_buffered(reader, out, tagged);
}

template <class V>
bool read_described(TextReader& reader, V& out, const Untagged<V>& untagged) {
    if (read_buffered(reader, out, untagged)) {
        return true;
    }
    // A repeated key fails every alternative, like any other mismatch.
    if (reader.failed_on_duplicate_key()) {
        return reader.fail(untagged_mismatch(untagged.name));
    }
    return false;
}

}  // namespace detail

template <Described T>
struct Codec<T> {
    static bool read(ValueReader& reader, const nlohmann::json& value, T& out) {
        // `description<T>` is a Record, an Enumeration, a Tagged or an Untagged, and its type
        // picks the overload. A new kind of description needs three of them: from a value, from
        // text, and for writing.
        return detail::read_described(reader, value, out, description<T>);
    }
    static bool read(TextReader& reader, T& out) {
        return detail::read_described(reader, out, description<T>);
    }
    static void write(Writer& writer, const T& value) {
        detail::write_described(writer, value, description<T>);
    }
};

}  // namespace zuvo::json
