#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json/codec.hpp"
#include "core/json/repeated_arguments.hpp"

namespace zuvo::json {

// Decodes a command's arguments from its IPC payload: each argument is the payload member under
// its camelCase key, read by its type with the record rules. Every failure is already framed as
// the interface sees it: "invalid args `{key}` for command `{command}`: {reason}".
//
//   CommandArguments arguments("relay_http", payload);
//   auto community = arguments.required<std::string>("community");
//   auto body = arguments.optional<std::string>("body");
//   if (!community) return std::unexpected(community.error());
class CommandArguments {
public:
    // A JSON payload; it is borrowed and must outlive the reads, as must `repeated`: the arguments
    // whose text repeated a key, each refused with its reason.
    CommandArguments(std::string_view command, const nlohmann::json& payload,
                     const RepeatedArguments* repeated = nullptr)
        : m_command(command), m_payload(&payload), m_repeated(repeated) {}

    // A raw byte payload: every JSON argument refuses.
    static CommandArguments bytes_payload(std::string_view command) { return CommandArguments(command); }

    // An absent key refuses with "command {command} missing required key {key}"; null is read like
    // any other value.
    template <class T>
    std::expected<T, std::string> required(std::string_view key) const {
        const nlohmann::json* value = nullptr;
        if (auto refusal = find(key, value)) {
            return std::unexpected(std::move(*refusal));
        }
        if (value == nullptr) {
            return std::unexpected(frame(
                key, "command " + std::string(m_command) + " missing required key " + std::string(key)));
        }
        return read<T>(key, *value);
    }

    // An absent key or null leaves the argument absent.
    template <class T>
    std::expected<std::optional<T>, std::string> optional(std::string_view key) const {
        const nlohmann::json* value = nullptr;
        if (auto refusal = find(key, value)) {
            return std::unexpected(std::move(*refusal));
        }
        if (value == nullptr || value->is_null()) {
            return std::optional<T>();
        }
        auto read_value = read<T>(key, *value);
        if (!read_value) {
            return std::unexpected(std::move(read_value.error()));
        }
        return std::optional<T>(std::move(*read_value));
    }

    // The member itself, for an argument with a reader of its own; absent gives nullptr.
    std::expected<const nlohmann::json*, std::string> member(std::string_view key) const;

    // Frames a reason of the caller's own reading of `key`.
    std::string frame(std::string_view key, std::string_view reason) const;

    std::string_view command() const { return m_command; }

private:
    explicit CommandArguments(std::string_view command) : m_command(command), m_payload(nullptr) {}

    // The refusal for a bytes payload or a repeated key; otherwise sets `value` to the member
    // (nullptr when absent).
    std::optional<std::string> find(std::string_view key, const nlohmann::json*& value) const;

    template <class T>
    std::expected<T, std::string> read(std::string_view key, const nlohmann::json& value) const {
        ValueReader reader;
        T out{};
        if (!Codec<T>::read(reader, value, out)) {
            return std::unexpected(frame(key, reader.take_error()));
        }
        return out;
    }

    std::string_view m_command;
    const nlohmann::json* m_payload;
    const RepeatedArguments* m_repeated = nullptr;
};

}  // namespace zuvo::json
