#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>

// The vocabulary in which a type says how it looks in JSON. A description is a constant
// expression; the readers and the writer in core/json/json.hpp take everything from it. See
// json.hpp for the whole picture and examples.
namespace zuvo::json {

template <class T>
struct Type {};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

// required: the field must be given, in both forms.
// optional (a std::optional member): an absent key or null leaves it empty; the array form still
//   needs its element.
// defaulted: an absent key, or an array that ends before the field, keeps the value that the
//   default-constructed record holds; a given value is read by the field's type.
enum class Presence { Required, Optional, Defaulted };

// When the writer leaves a field out entirely (key and value).
enum class Omission { Never, WhenAbsent, WhenFalse, WhenEmpty };

enum class UnknownKeys { Skip, Refuse };

template <class Owner, class Member>
struct Field {
    using OwnerType = Owner;
    using MemberType = Member;

    std::string_view key;
    Member Owner::*member;
    Presence presence = IsOptional<Member>::value ? Presence::Optional : Presence::Required;
    Omission omission = Omission::Never;

    constexpr Field defaulted() const {
        Field copy = *this;
        copy.presence = Presence::Defaulted;
        return copy;
    }
    // Written only when the std::optional holds a value (otherwise it is written as null).
    constexpr Field omitted_when_absent() const {
        static_assert(IsOptional<Member>::value, "only an optional field can be absent");
        Field copy = *this;
        copy.omission = Omission::WhenAbsent;
        return copy;
    }
    // Written only when true.
    constexpr Field omitted_when_false() const {
        static_assert(std::is_same_v<Member, bool>, "only a boolean field can be false");
        Field copy = *this;
        copy.omission = Omission::WhenFalse;
        return copy;
    }
    // Written only when the container (or text) is not empty.
    constexpr Field omitted_when_empty() const {
        Field copy = *this;
        copy.omission = Omission::WhenEmpty;
        return copy;
    }
};

template <class Owner, class Member>
constexpr Field<Owner, Member> field(std::string_view key, Member Owner::*member) {
    return Field<Owner, Member>{key, member};
}

template <class T, class... Fields>
struct Record {
    using ValueType = T;
    static constexpr std::size_t size = sizeof...(Fields);

    std::string_view name;
    std::tuple<Fields...> fields;
    UnknownKeys unknown_keys = UnknownKeys::Skip;
    // How a value's array form with elements beyond the fields is refused: "invalid length 5,
    // expected fewer elements in array" by default, "invalid length 5, expected 4 elements in
    // sequence" when set. Text is refused at the first extra element either way.
    bool counts_extra_elements = false;

    // An object key that names no field fails with "unknown field `k`, expected ...".
    constexpr Record refuse_unknown_keys() const {
        Record copy = *this;
        copy.unknown_keys = UnknownKeys::Refuse;
        return copy;
    }
    constexpr Record counting_extra_elements() const {
        Record copy = *this;
        copy.counts_extra_elements = true;
        return copy;
    }

    constexpr std::array<std::string_view, size> keys() const {
        return std::apply([](const auto&... each) { return std::array<std::string_view, size>{each.key...}; },
                          fields);
    }
};

template <class First, class... Rest>
constexpr Record<typename First::OwnerType, First, Rest...> record(std::string_view name, First first,
                                                                   Rest... rest) {
    return {name, std::tuple<First, Rest...>{first, rest...}};
}

// A record without fields names its type: record<Ping>("Ping").
template <class T>
constexpr Record<T> record(std::string_view name) {
    return {name, std::tuple<>{}};
}

template <class E>
struct EnumName {
    E value;
    std::string_view name;
};

// An enumeration written as the name of its value. It reads from that name as a string, or from
// an object with that name as its only key and null (or, where accepted, {}) as its value.
template <class E, std::size_t N>
struct Enumeration {
    using ValueType = E;
    std::array<EnumName<E>, N> names;
    // What the failure names when the single member's value is not null.
    std::string_view unit_expected = "unit";
    // Whether an empty object stands for null as the single member's value.
    bool empty_map_is_unit = false;
    // Whether only the name as a string reads; the object form is then refused like any other type.
    bool names_only = false;

    constexpr Enumeration with_unit_expected(std::string_view text) const {
        Enumeration copy = *this;
        copy.unit_expected = text;
        return copy;
    }
    constexpr Enumeration reading_names_only() const {
        Enumeration copy = *this;
        copy.names_only = true;
        return copy;
    }
    constexpr Enumeration accepting_empty_map_as_unit() const {
        Enumeration copy = *this;
        copy.empty_map_is_unit = true;
        return copy;
    }
    constexpr std::array<std::string_view, N> keys() const {
        std::array<std::string_view, N> all{};
        for (std::size_t index = 0; index < N; ++index) {
            all[index] = names[index].name;
        }
        return all;
    }
};

template <class E, std::size_t N>
constexpr Enumeration<E, N> enumeration(const EnumName<E> (&names)[N]) {
    Enumeration<E, N> description{};
    for (std::size_t index = 0; index < N; ++index) {
        description.names[index] = names[index];
    }
    return description;
}

template <class Alternative>
struct Case {
    using AlternativeType = Alternative;
    std::string_view name;
};

// One alternative of a tagged record, named by the tag's value.
template <class Alternative>
constexpr Case<Alternative> variant(std::string_view name) {
    return {name};
}

// A std::variant of records, told apart by the string under `tag_key` beside the variant's own
// keys ({"action":"read",...}); its array form starts with the name (["read",...]). The writer
// puts the tag first. Messages name a variant "struct variant {name}::{variant record's name}".
template <class V, class... Cases>
struct Tagged {
    using ValueType = V;
    static constexpr std::size_t size = sizeof...(Cases);

    std::string_view name;
    std::string_view tag_key;
    std::tuple<Cases...> cases;

    constexpr std::array<std::string_view, size> keys() const {
        return std::apply(
            [](const auto&... each) { return std::array<std::string_view, size>{each.name...}; }, cases);
    }
};

template <class V, class... Cases>
constexpr Tagged<V, Cases...> tagged(std::string_view name, std::string_view tag_key, Cases... cases) {
    static_assert(sizeof...(Cases) == std::variant_size_v<V>, "name every alternative once");
    return {name, tag_key, std::tuple<Cases...>{cases...}};
}

// A std::variant read by trying its alternatives in order; the first that reads wins, and when
// none does the failure is "data did not match any variant of untagged enum {name}".
template <class V>
struct Untagged {
    using ValueType = V;
    std::string_view name;
    bool objects_only = false;

    // Only a JSON object is tried; anything else, the array form of a record too, matches none.
    constexpr Untagged only_objects() const {
        Untagged copy = *this;
        copy.objects_only = true;
        return copy;
    }
};

template <class V>
constexpr Untagged<V> untagged(std::string_view name) {
    return {name};
}

// Where a description is found: a static constexpr member `json_description` of the type, or a
// function `json_description(zuvo::json::Type<T>)` beside the type (found by argument-dependent
// lookup; the way for enumerations, variants and types owned elsewhere).
template <class T>
concept HasMemberDescription = requires {
    T::json_description;
};

template <class T>
concept HasFreeDescription = requires {
    json_description(Type<T>{});
};

template <class T>
concept Described = HasMemberDescription<T> || HasFreeDescription<T>;

template <Described T>
constexpr auto make_description() {
    if constexpr (HasMemberDescription<T>) {
        return T::json_description;
    } else {
        return json_description(Type<T>{});
    }
}

template <Described T>
inline constexpr auto description = make_description<T>();

}  // namespace zuvo::json
