#pragma once

#include <nlohmann/json.hpp>

#include <concepts>
#include <expected>
#include <string>
#include <type_traits>
#include <utility>

#include "core/json/writer.hpp"
#include "core/json/written_json.hpp"

namespace zuvo::app::dispatch {

// What a command answers on success: the JSON text that both shells put into the answer
// unchanged. Made implicitly from a JSON value (or anything a JSON value is made from), which is
// written as json::dump writes it, with object keys in ascending byte order; or from a record's
// text as its writer wrote it, `json::WrittenJson(encode_…(record))`, which keeps the writer's key
// order. A plain std::string is a JSON string value, never taken for JSON text.
class CommandAnswer {
public:
    // null, the answer of a command without a result.
    CommandAnswer() : m_text("null") {}
    CommandAnswer(json::WrittenJson written) : m_text(std::move(written.text)) {}
    template <typename Value>
    requires(!std::same_as<std::remove_cvref_t<Value>, CommandAnswer> &&
             !std::same_as<std::remove_cvref_t<Value>, json::WrittenJson> &&
             std::is_convertible_v<Value, nlohmann::json>) CommandAnswer(Value&& value)
        : m_text(written_value(std::forward<Value>(value))) {}

    // Raw bytes, handed to the page as binary data rather than as JSON.
    static CommandAnswer bytes(std::string bytes) {
        CommandAnswer answer;
        answer.m_text = std::move(bytes);
        answer.m_is_bytes = true;
        return answer;
    }

    // The answer's JSON text, or its bytes.
    [[nodiscard]] const std::string& text() const& { return m_text; }
    [[nodiscard]] bool is_bytes() const { return m_is_bytes; }
    [[nodiscard]] json::WrittenJson written() && { return json::WrittenJson(std::move(m_text)); }
    [[nodiscard]] std::string taken_bytes() && { return std::move(m_text); }

private:
    template <typename Value>
    static std::string written_value(Value&& value) {
        if constexpr (std::same_as<std::remove_cvref_t<Value>, nlohmann::json>) {
            return json::dump(value);
        } else {
            return json::dump(nlohmann::json(std::forward<Value>(value)));
        }
    }

    std::string m_text;
    bool m_is_bytes = false;
};

// A command's answer, or the failure text the person sees.
using CommandResult = std::expected<CommandAnswer, std::string>;

// A record's text as its writer wrote it, or the writer's failure text, as a command's result.
inline CommandResult written_result(std::expected<std::string, std::string> text) {
    if (!text) {
        return std::unexpected(std::move(text.error()));
    }
    return json::WrittenJson(std::move(*text));
}

}  // namespace zuvo::app::dispatch
