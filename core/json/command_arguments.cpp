/*
 * Looks up one argument by key and words its refusals. The header's typed reads and member() go
 * through find(), which returns a framed refusal or sets a pointer into the borrowed payload.
 */
#include "core/json/command_arguments.hpp"

namespace zuvo::json {

std::string CommandArguments::frame(std::string_view key, std::string_view reason) const {
    std::string text = "invalid args `";
    text.append(key);
    text.append("` for command `");
    text.append(m_command);
    text.append("`: ");
    text.append(reason);
    return text;
}

std::optional<std::string> CommandArguments::find(std::string_view key, const nlohmann::json*& value) const {
    value = nullptr;
    if (m_payload == nullptr) {
        return frame(key, "command " + std::string(m_command) + " expected a value for key " +
                              std::string(key) + " but the IPC call used a bytes payload");
    }
    if (m_repeated != nullptr) {
        // Comes before the lookup, so a repeated key refuses even when the payload holds a member
        // under it.
        if (const auto repeated = m_repeated->find(key); repeated != m_repeated->end()) {
            return frame(key, repeated->second);
        }
    }
    // A JSON payload that is not an object, such as [1], counts as lacking the key: required()
    // refuses, optional() gives empty.
    if (const auto* members = m_payload->get_ptr<const nlohmann::json::object_t*>()) {
        const auto found = members->find(key);
        if (found != members->end()) {
            value = &found->second;
        }
    }
    return std::nullopt;
}

std::expected<const nlohmann::json*, std::string> CommandArguments::member(std::string_view key) const {
    const nlohmann::json* value = nullptr;
    if (auto refusal = find(key, value)) {
        return std::unexpected(std::move(*refusal));
    }
    return value;
}

}  // namespace zuvo::json
