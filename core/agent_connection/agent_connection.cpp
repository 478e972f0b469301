/*
 * Converts the connection record between JSON text and its structs. Reading and writing both
 * follow the structs' own JSON descriptions, so a field's name and order are changed there.
 */
#include "core/agent_connection/agent_connection.hpp"

#include "core/json/json.hpp"

namespace zuvo::agent_connection {

std::expected<Connection, std::string> connection_from_json(std::string_view text) {
    json::ParseOptions options;
    options.repeated_key_before_colon = true;
    json::TextReader reader(text, options);
    Connection connection;
    // `finish` runs only once the record was read; if either fails, the partly filled connection
    // is dropped.
    if (!json::Codec<Connection>::read(reader, connection) || !reader.finish()) {
        return std::unexpected(reader.error_text());
    }
    return connection;
}

std::string connection_to_text(const Connection& connection) {
    return json::write(connection);
}

std::string encode_process_mcp_connection(const ProcessMcpConnection& connection) {
    return json::write(connection);
}

}  // namespace zuvo::agent_connection
